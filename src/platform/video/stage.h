#pragma once

// One stage of a pipeline: a thread that takes jobs in order from a short
// queue. Whoever hands it a job waits while the queue is full, so that a slow
// stage holds up the ones before it instead of piling up memory.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/threads.h"

namespace textdemo {

template <typename Job> class Stage {
  public:
    explicit Stage(std::size_t most_queued) : most_queued_(most_queued) {}
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    ~Stage() { Stop(); }

    // Jobs pushed before this wait for it.
    void Start(std::function<void(Job&)> run)
    {
        run_ = std::move(run);
        thread_ = SpawnThread([this] { Loop(); });
    }

    // Queues the job, after waiting for room. False once Stop has begun, also
    // for a push that was waiting: the job is not run, and the caller, who
    // still holds it, decides what its loss means.
    [[nodiscard]] bool Push(Job job)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || jobs_.size() < most_queued_; });
        if (stopping_) {
            return false;
        }
        jobs_.push_back(std::move(job));
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    // Runs what is queued, then ends the thread. Pushes from here on are
    // refused.
    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    void Loop()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) {
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            changed_.notify_all();
            run_(job);
        }
    }

    const std::size_t most_queued_;
    std::function<void(Job&)> run_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
};

} // namespace textdemo
