#include "platform/threads.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace textdemo {
namespace {

// The signals a thread can block: all but SIGKILL and SIGSTOP, and but the
// two below SIGRTMIN that the C library keeps for its own threads.
std::vector<int> BlockableSignals()
{
    std::vector<int> signals;
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        const bool reserved = signal > SIGSYS && signal < SIGRTMIN;
        if (signal != SIGKILL && signal != SIGSTOP && !reserved) {
            signals.push_back(signal);
        }
    }
    return signals;
}

sigset_t CurrentMask()
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

// The blockable signals on which two masks differ, by number.
std::string Differences(const sigset_t& a, const sigset_t& b)
{
    std::string differ;
    for (int signal : BlockableSignals()) {
        if (sigismember(&a, signal) != sigismember(&b, signal)) {
            differ += std::to_string(signal) + " ";
        }
    }
    return differ;
}

// Gives the test thread a mask of its own for the test's length: SIGUSR2
// blocked, everything else open, as no thread of the program would start.
class Threads : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sigset_t only_usr2;
        sigemptyset(&only_usr2);
        sigaddset(&only_usr2, SIGUSR2);
        pthread_sigmask(SIG_SETMASK, &only_usr2, &saved_);
        caller_ = CurrentMask();
    }
    void TearDown() override { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

    sigset_t saved_{};
    sigset_t caller_{};
};

TEST_F(Threads, AThreadStartsWithEverySignalBlockedAndTheCallerKeepsItsMask)
{
    sigset_t seen;
    sigemptyset(&seen);
    std::thread thread = SpawnThread([&seen] { seen = CurrentMask(); });
    const sigset_t caller_after = CurrentMask();
    thread.join();

    sigset_t all;
    sigfillset(&all);
    EXPECT_EQ(Differences(seen, all), "") << "signals open in the new thread";
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD, SIGPIPE, SIGRTMIN, SIGRTMAX}) {
        EXPECT_TRUE(sigismember(&seen, signal)) << signal;
    }
    EXPECT_EQ(Differences(caller_after, caller_), "") << "signals changed in the caller";
}

// A callable whose copy throws: std::thread copies it on the caller's thread.
struct ThrowsWhenCopied {
    ThrowsWhenCopied() = default;
    ThrowsWhenCopied(const ThrowsWhenCopied&) { throw std::runtime_error("no copy"); }
    void operator()() const {}
};

TEST_F(Threads, TheCallersMaskComesBackWhenTheThreadCannotStart)
{
    const ThrowsWhenCopied function;
    EXPECT_THROW(SpawnThread(function), std::runtime_error);
    EXPECT_EQ(Differences(CurrentMask(), caller_), "");
}

} // namespace
} // namespace textdemo
