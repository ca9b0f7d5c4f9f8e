#include "platform/video/stretch_pipeline.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "platform/backend.h"
#include "platform/signals.h"
#include "platform/threads.h"
#include "platform/video/encoder.h"
#include "platform/video/ffmpeg.h"

namespace textdemo {

namespace {

// More encoders side by side than this gain little.
inline constexpr std::size_t kMostWorkers = 12;
// What a worker holds, by the pixel of its pictures (measured at 1440x1080,
// where VP9's encoder's own buffers are about 145 MB and x264's 135 MB, with
// the raster and the pictures: its eight pictures to refer to, with their
// half-pixel planes, and those of its look-ahead). The workers share a
// budget of memory, so that a large picture takes fewer of them (and their
// encoders more threads each).
inline constexpr std::size_t kVp9WorkerBytesPerPixel = 100;
inline constexpr std::size_t kH264WorkerBytesPerPixel = 100;
inline constexpr std::size_t kWorkersBytes = std::size_t{2} << 30;
// Nor more than a quarter of the machine's memory, which the user's other
// work shares.
inline constexpr std::size_t kMemoryShare = 4;
// Of what a limit leaves once the encoders have begun, this stays for what
// does not grow with the workers (the muxer's queues, the stretches on their
// way to it, the allocator's arenas), and a quarter of the rest for what the
// estimate above misses: with 1 worker at 1440x1080 the process peaked at
// 400 MB of address space for H.264 and 460 MB for VP9, 250 MB of it there
// before the workers began.
inline constexpr uint64_t kLimitReserveBytes = uint64_t{128} << 20;
inline constexpr uint64_t kLimitShareNumerator = 3;
inline constexpr uint64_t kLimitShareDenominator = 4;
// What a render takes besides its one worker, the libraries' mappings
// included (for the check before anything is opened).
inline constexpr uint64_t kLeastBaseBytes = uint64_t{320} << 20;
// The same in memory actually used, where a limit counts only that (a
// control group's): with one worker at 1440x1080 the process peaked at
// 180 MB resident for H.264 and 190 MB for VP9, the worker's estimate above
// taken 155 MB of each; the rest is room for the stretches on their way.
inline constexpr uint64_t kLeastResidentBaseBytes = uint64_t{96} << 20;
// Under a limit of address space every thread's stack counts whole, used
// or not.
inline constexpr std::size_t kThreadStackBytes = std::size_t{8} << 20;
// Threads a render starts besides its workers: the muxer, and the watchdog
// that a signal's finishing starts.
inline constexpr std::size_t kThreadsBesideWorkers = 2;
// How often the show's thread, waiting for room, looks whether the run is
// to end.
inline constexpr std::chrono::milliseconds kEndCheck{20};
// How often the finishing says how far it got, and looks at the signals.
inline constexpr std::chrono::milliseconds kWaitingCall{100};
// What is left of the grace a repeated signal gives when the stretches
// under way are given up: time for each to notice (a picture takes up to
// 80 ms at 1440x1080), the muxer to write those done before them, and the
// file to be finished.
inline constexpr std::chrono::milliseconds kLastOfTheGrace{1500};

std::string ThreadFailure(const std::system_error& error)
{
    return std::string("cannot start a thread to encode: ") + error.code().message();
}

std::string TriedWorkers(std::size_t planned, std::size_t left)
{
    if (planned <= 1) {
        return "one encoder at a time";
    }
    std::string tried = std::to_string(planned) + " encoders side by side";
    if (left < planned) {
        tried += ", then " + std::to_string(left);
    }
    return tried;
}

} // namespace

uint64_t StretchWorkerBytes(const VideoSettings& settings, uint64_t picture_bytes)
{
    const std::size_t per_pixel = settings.container == VideoContainer::Webm
                                      ? kVp9WorkerBytesPerPixel
                                      : kH264WorkerBytesPerPixel;
    return per_pixel * static_cast<uint64_t>(settings.width) *
               static_cast<uint64_t>(settings.height) +
           picture_bytes;
}

StretchWorkers PlanStretchWorkers(const VideoSettings& settings, const UsableResources& usable,
                                  uint64_t machine_bytes, uint64_t picture_bytes)
{
    const std::size_t cores = std::max<std::size_t>(usable.cores, 1);
    uint64_t worker_bytes = StretchWorkerBytes(settings, picture_bytes);
    uint64_t budget = kWorkersBytes;
    if (machine_bytes > 0) {
        budget = std::min<uint64_t>(budget, machine_bytes / kMemoryShare);
    }
    if (usable.memory) {
        const uint64_t headroom = usable.memory->headroom_bytes;
        const uint64_t spare = headroom > kLimitReserveBytes ? headroom - kLimitReserveBytes : 0;
        budget = std::min(budget, spare / kLimitShareDenominator * kLimitShareNumerator);
        if (usable.memory->address_space) {
            worker_bytes += kThreadStackBytes;
        }
    }
    const uint64_t by_memory = budget / std::max<uint64_t>(worker_bytes, 1);
    // A limit of tasks is counted as memory is: what it leaves, less the
    // threads the render starts besides.
    const std::size_t by_threads = usable.threads ? SpareForWorkers(*usable.threads) : kMostWorkers;
    StretchWorkers plan;
    plan.workers = std::clamp<std::size_t>(
        std::min<uint64_t>({cores > 1 ? cores - 1 : 1, kMostWorkers, by_memory, by_threads}), 1,
        kMostWorkers);
    // The workers are the threads: each encoder keeps to one (VP9's own
    // threads cost a third more processor time), unless memory leaves cores
    // without a worker. Not under a limit of the process's memory, though:
    // an encoder's threads hold pictures of their own (x264's nearly a
    // whole encoder's worth each).
    plan.threads =
        usable.memory ? 1 : static_cast<int>(std::clamp<std::size_t>(cores / plan.workers, 1, 8));
    if (usable.threads) {
        plan.threads = EncoderThreadsWithin(by_threads / plan.workers, plan.threads);
    }
    return plan;
}

int EncoderThreadsWithin(std::size_t spare, int wanted)
{
    // An encoder of more than one thread starts one more for its look-ahead.
    const std::size_t most = spare > 2 ? spare - 1 : 1;
    return static_cast<int>(
        std::clamp<std::size_t>(most, 1, static_cast<std::size_t>(std::max(wanted, 1))));
}

std::size_t SpareForWorkers(const ThreadLimit& limit)
{
    return limit.spare > kThreadsBesideWorkers ? limit.spare - kThreadsBesideWorkers : 1;
}

uint64_t LeastVideoBytes(const VideoSettings& settings, bool address_space)
{
    return (address_space ? kLeastBaseBytes + kThreadStackBytes : kLeastResidentBaseBytes) +
           StretchWorkerBytes(settings);
}

uint64_t MachineBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_bytes = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_bytes > 0
               ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_bytes)
               : 0;
}

StretchPipeline::StretchPipeline(VideoEncoder& file, StretchDrawing drawing, std::size_t workers,
                                 std::size_t most_in_flight, bool limited,
                                 std::shared_ptr<SizeShare> share)
    : file_(file), drawing_(std::move(drawing)),
      most_in_flight_(std::max<std::size_t>(most_in_flight, 1)), limited_(limited),
      planned_workers_(std::max<std::size_t>(workers, 1)), share_(std::move(share))
{
    // A thread that cannot start (a limit of tasks reached since the plan)
    // leaves fewer workers, down to one; without the muxer or any worker
    // the video ends here, as a failure of its own.
    try {
        muxer_ = SpawnThread([this] { Mux(); });
    } catch (const std::system_error& error) {
        file_.Fail(ThreadFailure(error));
        return;
    }
    std::string first_failure;
    for (std::size_t i = 0; i < planned_workers_; ++i) {
        try {
            const std::lock_guard lock(mutex_);
            workers_.push_back(SpawnThread([this] { Work(); }));
            ++working_;
        } catch (const std::system_error& error) {
            first_failure = ThreadFailure(error);
            break;
        }
    }
    if (workers_.empty()) {
        file_.Fail(first_failure);
    }
}

StretchPipeline::~StretchPipeline()
{
    Finish(false);
}

void StretchPipeline::Hand(std::unique_lock<std::mutex>& lock, std::unique_ptr<Stretch> stretch)
{
    in_flight_.push_back(Entry{std::move(stretch)});
    lock.unlock();
    changed_.notify_all();
}

bool StretchPipeline::Push(std::unique_ptr<Stretch> stretch)
{
    if (finished_ || !file_.Ok()) {
        return false;
    }
    std::unique_lock lock(mutex_);
    while (in_flight_.size() >= most_in_flight_ && !EndRequested()) {
        changed_.wait_for(lock, kEndCheck);
    }
    Hand(lock, std::move(stretch));
    return file_.Ok();
}

bool StretchPipeline::TryPush(std::unique_ptr<Stretch>& stretch)
{
    if (finished_ || !file_.Ok()) {
        return false;
    }
    std::unique_lock lock(mutex_);
    if (in_flight_.size() >= most_in_flight_) {
        return false;
    }
    Hand(lock, std::move(stretch));
    return true;
}

void StretchPipeline::Finish(bool drop_on_signal, const std::function<void()>& waiting)
{
    if (finished_) {
        return;
    }
    finished_ = true;
    {
        std::unique_lock lock(mutex_);
        if (workers_.empty()) {
            // None started: what was handed on stays out.
            in_flight_.clear();
        }
        bool dropped = false;
        bool hurried = false;
        while (!in_flight_.empty()) {
            const std::optional<std::chrono::milliseconds> grace = FinishingGraceLeft();
            if (drop_on_signal && !hurried && grace && *grace <= kLastOfTheGrace) {
                // Asked again, and the grace for finishing nearly over: a
                // stretch under way may take longer than all of it (the
                // plasma's at 1440x1080 take seconds), and the file is to
                // be finished whole before the watchdog ends the process.
                // Each is cut short where it stands, and the file ends
                // with the first of them.
                hurried = true;
                abandon_.store(true, std::memory_order_relaxed);
                changed_.notify_all();
            }
            if (drop_on_signal && !dropped && PendingSignal() != 0) {
                // Someone is waiting for the prompt: the stretches under way
                // are finished, and those no worker has begun are left out
                // (headless, the show ran ahead of the workers by up to two
                // a worker, which would take as long again). The file ends
                // where they would have begun.
                while (!in_flight_.empty() && !in_flight_.back().started) {
                    in_flight_.pop_back();
                }
                dropped = true;
                changed_.notify_all();
                continue;
            }
            changed_.wait_for(lock, kWaitingCall);
            if (waiting) {
                lock.unlock();
                waiting();
                lock.lock();
            }
        }
        ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
    workers_.clear();
    if (muxer_.joinable()) {
        muxer_.join();
    }
}

void StretchPipeline::Work()
{
    // The one worker's encoder, kept from stretch to stretch when the
    // stream is one encoder's.
    std::unique_ptr<StretchEncoder> kept;
    std::unique_lock lock(mutex_);
    for (;;) {
        auto next = in_flight_.end();
        changed_.wait(lock, [&] {
            next = std::find_if(in_flight_.begin(), in_flight_.end(),
                                [](const Entry& entry) { return !entry.started; });
            return ending_ || next != in_flight_.end();
        });
        if (next == in_flight_.end()) {
            return;
        }
        Entry& entry = *next;
        entry.started = true;
        Stretch& stretch = *entry.stretch;
        lock.unlock();
        const uint64_t failures_before = FfmpegAllocationFailures();
        bool whole = true;
        if (file_.Ok() && drawing_.continuous && planned_workers_ == 1) {
            try {
                if (!kept) {
                    kept = std::make_unique<StretchEncoder>(drawing_);
                }
                whole = kept->Take(stretch, file_, abandon_, stretch.last);
            } catch (const std::bad_alloc&) {
                stretch.error = "out of memory";
                stretch.out_of_memory = true;
            }
        } else if (file_.Ok() && share_) {
            whole = EncodeToShare(stretch);
        } else if (file_.Ok()) {
            whole = EncodeStretch(stretch, drawing_, file_, abandon_);
        }
        // Under a limit of memory any failure here is taken for one: the
        // file's own encoder opened with these very settings, and a stretch
        // touches nothing else outside (libvpx says only "Invalid data" when
        // an allocation fails while it encodes).
        stretch.out_of_memory =
            stretch.out_of_memory ||
            (!stretch.error.empty() && (limited_ || FfmpegAllocationFailures() != failures_before));
        lock.lock();
        if (!whole) {
            entry.abandoned = true;
        } else if (stretch.out_of_memory && working_ > 1) {
            // Fewer encoders side by side need less: this one ends, freeing
            // what it held, and another takes its stretch again.
            --working_;
            stretch.out_of_memory = false;
            stretch.error.clear();
            stretch.encoded = {};
            entry.started = false;
            lock.unlock();
            changed_.notify_all();
            return;
        }
        entry.done = true;
        lock.unlock();
        changed_.notify_all();
        lock.lock();
    }
}

bool StretchPipeline::EncodeToShare(Stretch& stretch)
{
    const double seconds = stretch.Pictures() == 0
                               ? 0
                               : static_cast<double>(stretch.End() - stretch.pts.front()) *
                                     std::max(drawing_.frame_ms, 1) / 1000;
    for (;;) {
        stretch.bits_per_second = share_->Begin(stretch.index, seconds);
        const bool whole = EncodeStretch(stretch, drawing_, file_, abandon_, true);
        // Cut short, or failed: the file ends with it, or (for want of
        // memory) another worker takes it again, within the same share.
        if (!whole || !stretch.error.empty()) {
            return whole;
        }
        if (share_->Done(stretch.index, stretch.EncodedBytes())) {
            stretch.cells = {};
            return true;
        }
        stretch.encoded = {};
    }
}

void StretchPipeline::Mux()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(
            lock, [this] { return ending_ || (!in_flight_.empty() && in_flight_.front().done); });
        if (in_flight_.empty() || !in_flight_.front().done) {
            return;
        }
        std::unique_ptr<Stretch> stretch = std::move(in_flight_.front().stretch);
        const std::size_t left = working_;
        const bool cut_short = in_flight_.front().abandoned;
        lock.unlock();
        if (gap_) {
            // After a stretch cut short nothing can follow it.
        } else if (stretch->out_of_memory) {
            file_.FailOutOfMemory(TriedWorkers(planned_workers_, left));
        } else if (!stretch->error.empty()) {
            file_.Fail(stretch->error);
        } else {
            // An allocation that fails here ends the video, not the
            // process: what is in the file stays playable.
            try {
                if (file_.WriteStretch(stretch->encoded, stretch->sound) &&
                    stretch->Pictures() != 0) {
                    written_until_.store(stretch->End(), std::memory_order_relaxed);
                }
            } catch (const std::bad_alloc&) {
                file_.FailOutOfMemory("");
            }
        }
        gap_ = gap_ || cut_short;
        stretch.reset();
        lock.lock();
        // Out of the queue only once in the file, so that the bound holds
        // for what waits, wherever it waits, and Finish sees it written.
        in_flight_.pop_front();
        lock.unlock();
        changed_.notify_all();
        lock.lock();
    }
}

} // namespace textdemo
