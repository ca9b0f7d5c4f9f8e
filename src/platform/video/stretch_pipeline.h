#pragma once

// The pictures of a video, encoded a stretch at a time. The show's thread
// hands on full stretches (see stretch.h); workers encode them, each with an
// encoder of its own, and one muxer thread writes them into the file in
// order, each with its sound. Headless, the show runs far ahead of an
// encoder that makes little use of its own threads, so several workers
// encode side by side and the show waits while too many stretches are on
// their way; watched, one worker with an encoder of many threads keeps pace
// with the real clock, and what finds no room is the show's to drop.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/resources.h"
#include "platform/video/size_budget.h"
#include "platform/video/stretch.h"
#include "platform/video/video_settings.h"

namespace textdemo {

class VideoEncoder;

// How many stretches of these settings' pictures are encoded at once, and
// the threads of each encoder: one worker a usable core but one (the show's
// thread has its own work), within bounds of count and of the memory the
// process may still take; one at least.
struct StretchWorkers {
    std::size_t workers = 1;
    int threads = 1;
};
// `picture_bytes`: what each worker's picture holds besides the estimate by
// its pixels (the tube's renderer); `machine_bytes` the machine's memory (0:
// unknown).
StretchWorkers PlanStretchWorkers(const VideoSettings& settings, const UsableResources& usable,
                                  uint64_t machine_bytes, uint64_t picture_bytes = 0);
// The threads a render cannot do without: the muxer and one worker.
inline constexpr std::size_t kLeastVideoThreads = 2;
// Of a limit of threads, what the workers and their encoders may take.
std::size_t SpareForWorkers(const ThreadLimit& limit);
// The threads an encoder may be given of `spare` (its own besides), at
// most `wanted`, one at least.
int EncoderThreadsWithin(std::size_t spare, int wanted);
// What a worker is counted to hold, its picture's renderer included.
uint64_t StretchWorkerBytes(const VideoSettings& settings, uint64_t picture_bytes = 0);

// About the least memory a render of these settings takes with one worker,
// the file's own encoder and muxer included: of address space, or
// (address_space false) of memory in use.
uint64_t LeastVideoBytes(const VideoSettings& settings, bool address_space);

// The machine's memory, 0 if unknown.
uint64_t MachineBytes();

class StretchPipeline {
  public:
    // Stretches for `file`, started, drawn and encoded as `drawing` says by
    // `workers` threads; at most `most_in_flight` stretches handed on and
    // not yet in the file. `limited`: the process runs under a limit of
    // memory, and a failure to encode is taken for a want of it. With
    // `share`, each stretch's encoder aims at its share of a size, and a
    // stretch over it is encoded again.
    StretchPipeline(VideoEncoder& file, StretchDrawing drawing, std::size_t workers,
                    std::size_t most_in_flight, bool limited,
                    std::shared_ptr<SizeShare> share = nullptr);
    StretchPipeline(const StretchPipeline&) = delete;
    StretchPipeline& operator=(const StretchPipeline&) = delete;
    ~StretchPipeline();

    // Hands the stretch on, after waiting for room; a signal or a failure
    // ends the run at the show's next capture point, so this wait does not
    // hold it up (the stretch then goes over the bound). False once anything
    // failed (the file says what).
    bool Push(std::unique_ptr<Stretch> stretch);
    // Hands it on if there is room, without waiting: false, the stretch
    // left with the caller, if there is none.
    bool TryPush(std::unique_ptr<Stretch>& stretch);

    // Waits until every stretch handed on is in the file, calling `waiting`
    // (if set) a few times a second meanwhile. With `drop_on_signal`, once a
    // signal has come the stretches no worker has begun are left out, and
    // once it has come again while finishing, those still under way when
    // the grace it gives is nearly over are cut short: the file ends with
    // the first of them, as far as it got.
    // Safe to call more than once.
    void Finish(bool drop_on_signal, const std::function<void()>& waiting = {});

    // The instant of the stream that the pictures in the file reach.
    int64_t WrittenUntil() const { return written_until_.load(std::memory_order_relaxed); }

  private:
    struct Entry {
        std::unique_ptr<Stretch> stretch;
        bool started = false;
        bool done = false;
        // Cut short under way: nothing after it goes in.
        bool abandoned = false;
    };

    void Work();
    // As EncodeStretch, within the stretch's share of the size.
    bool EncodeToShare(Stretch& stretch);
    void Mux();
    void Hand(std::unique_lock<std::mutex>& lock, std::unique_ptr<Stretch> stretch);

    VideoEncoder& file_;
    const StretchDrawing drawing_;
    const std::size_t most_in_flight_;
    const bool limited_;
    const std::size_t planned_workers_;
    const std::shared_ptr<SizeShare> share_;
    std::vector<std::thread> workers_;
    std::thread muxer_;
    bool finished_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Every stretch handed on and not yet in the file, in order.
    std::list<Entry> in_flight_;
    // Set once nothing is in flight any more: the threads end.
    bool ending_ = false;
    // Under way, the stretches are to stop where they are.
    std::atomic<bool> abandon_ = false;
    std::size_t working_ = 0;
    std::atomic<int64_t> written_until_ = 0;
    // The muxer's own: a stretch was cut short.
    bool gap_ = false;
};

} // namespace textdemo
