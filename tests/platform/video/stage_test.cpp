// The pipeline stage on its own: order, the end, and what comes after it.

#include "platform/video/stage.h"

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

namespace textdemo {
namespace {

using namespace std::chrono_literals;

TEST(Stage, StopRunsWhatWasQueuedInOrderAndRefusesWhatComesAfter)
{
    Stage<int> stage(4);
    std::vector<int> ran;
    stage.Start([&ran](int& job) { ran.push_back(job); });
    for (int job = 1; job <= 3; ++job) {
        EXPECT_TRUE(stage.Push(job)) << job;
    }
    stage.Stop();
    EXPECT_FALSE(stage.Push(4));
    stage.Stop();
    EXPECT_FALSE(stage.Push(5));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(Stage, AStageStoppedBeforeItStartedRefusesJobs)
{
    Stage<int> stage(4);
    stage.Stop();
    EXPECT_FALSE(stage.Push(1));
}

// A push that waits for room in a full queue when Stop begins would else
// wait for good, or slip in behind the last job.
TEST(Stage, APushWaitingForRoomWhenStopBeginsIsRefused)
{
    Stage<int> stage(1);
    std::promise<void> first_taken;
    std::future<void> first_taken_seen = first_taken.get_future();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<int> ran;
    stage.Start([&](int& job) {
        if (job == 1) {
            first_taken.set_value();
            released.wait();
        }
        ran.push_back(job);
    });
    ASSERT_TRUE(stage.Push(1));
    first_taken_seen.wait();
    ASSERT_TRUE(stage.Push(2));
    std::future<bool> third = std::async(std::launch::async, [&stage] { return stage.Push(3); });
    EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout) << "the queue had room";

    std::thread stopper([&stage] { stage.Stop(); });
    // Only Stop can end the wait while the first job holds the thread.
    const bool answered = third.wait_for(10s) == std::future_status::ready;
    release.set_value();
    stopper.join();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(third.get());
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(Stage, ItsThreadLeavesSignalsToTheMainThread)
{
    Stage<int> stage(1);
    sigset_t seen;
    sigemptyset(&seen);
    stage.Start([&seen](int&) { pthread_sigmask(SIG_BLOCK, nullptr, &seen); });
    ASSERT_TRUE(stage.Push(0));
    stage.Stop();
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGWINCH, SIGPIPE}) {
        EXPECT_TRUE(sigismember(&seen, signal)) << signal;
    }
}

} // namespace
} // namespace textdemo
