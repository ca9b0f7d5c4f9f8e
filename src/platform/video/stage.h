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

namespace textdemo {

template <typename Job> class Stage {
  public:
    explicit Stage(std::size_t most_queued) : most_queued_(most_queued) {}
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    ~Stage() { Stop(); }

    void Start(std::function<void(Job&)> run)
    {
        run_ = std::move(run);
        thread_ = std::thread([this] { Loop(); });
    }

    void Push(Job job)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return jobs_.size() < most_queued_; });
        jobs_.push_back(std::move(job));
        lock.unlock();
        changed_.notify_all();
    }

    // Runs what is queued, then ends the thread.
    void Stop()
    {
        if (!thread_.joinable()) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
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
