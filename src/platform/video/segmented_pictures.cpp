#include "platform/video/segmented_pictures.h"

#include <algorithm>
#include <chrono>
#include <new>

#include <unistd.h>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/raster/framed_picture.h"
#include "platform/raster/raster.h"
#include "platform/resources.h"
#include "platform/signals.h"
#include "platform/threads.h"
#include "platform/video/picture_encoder.h"

namespace textdemo {

namespace {

// Two seconds at 50 frames a second, each from a key frame: short enough
// that the costly stretches (the plasma's) do not keep the rest waiting,
// long enough that the extra key frames, and the pictures to refer to that a
// stretch starts without, cost little (stretches of three seconds made the
// whole show's file 3.5 % smaller, of five 6 %, in more time, and the show
// then runs further ahead of the encoders).
inline constexpr std::size_t kSegmentPictures = 100;
// More encoders side by side than this gain little.
inline constexpr std::size_t kMostWorkers = 12;
// What a worker holds, by the pixel of its pictures (measured at 1440x1080,
// where VP9's encoder's own buffers are about 145 MB and x264's 135 MB, with
// the raster and the pictures: its eight pictures to refer to, with their
// half-pixel planes, and those of its look-ahead). The workers share a budget of memory, so
// that a large picture takes fewer of them (and their encoders more threads
// each).
inline constexpr std::size_t kVp9WorkerBytesPerPixel = 100;
inline constexpr std::size_t kH264WorkerBytesPerPixel = 100;
inline constexpr std::size_t kWorkersBytes = std::size_t{2} << 30;
// Nor more than a quarter of the machine's memory, which the user's other
// work shares.
inline constexpr std::size_t kMemoryShare = 4;
// Of what a limit leaves once the encoders have begun, this stays for what
// does not grow with the workers (the muxer's queues, the pictures on their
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
// How often the show's thread, waiting for room, looks whether the run is
// to end.
inline constexpr std::chrono::milliseconds kEndCheck{20};
// As many stretches as there are workers may wait, done, for a slower one
// before them: fewer left the workers idle behind the costly ones.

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

struct SegmentedPictures::Segment {
    std::vector<uint8_t> video; // kVideoBytes a picture
    std::vector<bool> blink_visible;
    std::vector<int64_t> pts;
    std::vector<int64_t> duration;
    EncodedPictures encoded;
    std::string error; // empty when it encoded
    // It failed for want of memory (error says how, for the record).
    bool out_of_memory = false;
    bool done = false;
};

namespace {

uint64_t WorkerBytes(const VideoSettings& settings)
{
    const std::size_t per_pixel = settings.container == VideoContainer::Webm
                                      ? kVp9WorkerBytesPerPixel
                                      : kH264WorkerBytesPerPixel;
    return per_pixel * static_cast<uint64_t>(settings.width) *
           static_cast<uint64_t>(settings.height);
}

} // namespace

SegmentedPictures::Plan SegmentedPictures::PlanFor(const VideoSettings& settings,
                                                   const UsableResources& usable,
                                                   uint64_t machine_bytes, uint64_t picture_bytes)
{
    const std::size_t cores = std::max<std::size_t>(usable.cores, 1);
    uint64_t worker_bytes = WorkerBytes(settings) + picture_bytes;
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
    Plan plan;
    plan.workers = std::clamp<std::size_t>(
        std::min<uint64_t>({cores > 1 ? cores - 1 : 1, kMostWorkers, by_memory}), 1, kMostWorkers);
    // The workers are the threads: each encoder keeps to one (VP9's own
    // threads cost a third more processor time), unless memory leaves cores
    // without a worker. Not under a limit of the process's memory, though:
    // an encoder's threads hold pictures of their own (x264's nearly a
    // whole encoder's worth each).
    plan.threads =
        usable.memory ? 1 : static_cast<int>(std::clamp<std::size_t>(cores / plan.workers, 1, 8));
    return plan;
}

uint64_t SegmentedPictures::LeastBytes(const VideoSettings& settings, bool address_space)
{
    return (address_space ? kLeastBaseBytes + kThreadStackBytes : kLeastResidentBaseBytes) +
           WorkerBytes(settings);
}

SegmentedPictures::SegmentedPictures(VideoEncoder& encoder, int frame_ms, const Font& font,
                                     bool ice, PictureAspect aspect, std::optional<CrtShape> crt)
    : encoder_(encoder), settings_(encoder.Settings()), frame_ms_(frame_ms),
      global_header_(encoder.GlobalHeader()), font_(font), ice_(ice), aspect_(aspect), crt_(crt)
{
    settings_.encoded_elsewhere = false;
    const UsableResources usable = ProbeResources();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_bytes = sysconf(_SC_PAGESIZE);
    const uint64_t machine_bytes =
        pages > 0 && page_bytes > 0
            ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_bytes)
            : 0;
    const uint64_t picture_bytes = FramedPicture::RendererBytes(
        {kRasterWidth, 25 * font.height}, {settings_.width, settings_.height}, aspect_, crt_);
    const Plan plan = PlanFor(settings_, usable, machine_bytes, picture_bytes);
    limited_ = usable.memory.has_value();
    settings_.threads = plan.threads;
    most_in_flight_ = plan.workers * 2;
    planned_workers_ = plan.workers;
    working_ = plan.workers;
    for (std::size_t i = 0; i < plan.workers; ++i) {
        workers_.push_back(SpawnThread([this] { Work(); }));
    }
}

SegmentedPictures::~SegmentedPictures()
{
    Finish();
}

bool SegmentedPictures::Add(const uint8_t* video, bool blink_visible, int64_t pts, int64_t duration)
{
    if (finished_ || !encoder_.Ok()) {
        return false;
    }
    if (!filling_) {
        filling_ = std::make_unique<Segment>();
        filling_->video.reserve(kSegmentPictures * kVideoBytes);
    }
    Segment& segment = *filling_;
    segment.video.insert(segment.video.end(), video, video + kVideoBytes);
    segment.blink_visible.push_back(blink_visible);
    segment.pts.push_back(pts);
    segment.duration.push_back(duration);
    if (segment.pts.size() >= kSegmentPictures) {
        Dispatch();
    }
    return encoder_.Ok();
}

void SegmentedPictures::Dispatch()
{
    std::unique_lock lock(mutex_);
    // A signal or a failure ends the run at the show's next capture point:
    // this wait does not hold it up (the stretch then goes over the bound).
    while (in_flight_.size() >= most_in_flight_ && !EndRequested()) {
        changed_.wait_for(lock, kEndCheck);
    }
    waiting_.push_back(filling_.get());
    in_flight_.push_back(std::move(filling_));
    lock.unlock();
    changed_.notify_all();
}

bool SegmentedPictures::Finish(const std::function<void()>& waiting)
{
    if (finished_) {
        return encoder_.Ok();
    }
    finished_ = true;
    // Stopped by a signal, someone is waiting for the prompt: the stretches
    // under way are finished, and those no encoder has begun are left out
    // (the show ran ahead of the encoders by up to two a worker, which
    // would take as long again). The file ends where they would have begun.
    // A signal while the last stretches are encoded leaves out the rest
    // then.
    const bool stopped = PendingSignal() != 0;
    if (filling_ && !stopped) {
        try {
            Dispatch();
        } catch (const std::bad_alloc&) {
            filling_.reset();
            encoder_.FailOutOfMemory("");
        }
    }
    filling_.reset();
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        bool dropped = false;
        while (!in_flight_.empty()) {
            if (!dropped && PendingSignal() != 0) {
                std::erase_if(in_flight_, [this](const std::unique_ptr<Segment>& segment) {
                    return std::find(waiting_.begin(), waiting_.end(), segment.get()) !=
                           waiting_.end();
                });
                waiting_.clear();
                dropped = true;
                changed_.notify_all();
                continue;
            }
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::milliseconds(250));
            if (waiting) {
                lock.unlock();
                waiting();
                lock.lock();
            }
        }
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
    workers_.clear();
    std::unique_lock lock(mutex_);
    HandOn(lock);
    return encoder_.Ok();
}

void SegmentedPictures::Work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) {
            return;
        }
        Segment* segment = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        Encode(*segment);
        lock.lock();
        if (segment->out_of_memory && working_ > 1) {
            // Fewer encoders side by side need less: this one ends, freeing
            // what it held, and another takes its stretch again.
            --working_;
            ++retired_;
            segment->out_of_memory = false;
            segment->error.clear();
            waiting_.push_front(segment);
            lock.unlock();
            changed_.notify_all();
            return;
        }
        segment->done = true;
        HandOn(lock);
    }
}

void SegmentedPictures::HandOn(std::unique_lock<std::mutex>& lock)
{
    if (handing_) {
        // The one handing on takes this stretch too when its turn comes.
        return;
    }
    handing_ = true;
    while (!in_flight_.empty() && in_flight_.front()->done) {
        std::unique_ptr<Segment> segment = std::move(in_flight_.front());
        in_flight_.pop_front();
        const std::size_t left = planned_workers_ - retired_;
        lock.unlock();
        changed_.notify_all();
        if (segment->out_of_memory) {
            encoder_.FailOutOfMemory(TriedWorkers(planned_workers_, left));
        } else if (!segment->error.empty()) {
            encoder_.Fail(segment->error);
        } else if (!segment->pts.empty()) {
            written_until_ = segment->pts.back() + segment->duration.back();
            encoder_.AddEncodedPictures(std::move(segment->encoded));
        }
        segment.reset();
        lock.lock();
    }
    handing_ = false;
}

void SegmentedPictures::Encode(Segment& segment) const
{
    const uint64_t failures_before = FfmpegAllocationFailures();
    try {
        EncodeStretch(segment);
    } catch (const std::bad_alloc&) {
        segment.error = "out of memory";
        segment.out_of_memory = true;
        segment.encoded = {};
    }
    // Under a limit of memory any failure here is taken for one: the
    // file's own encoder opened with these very settings, and a stretch
    // touches nothing else outside (libvpx says only "Invalid data" when an
    // allocation fails while it encodes).
    segment.out_of_memory =
        segment.out_of_memory ||
        (!segment.error.empty() && (limited_ || FfmpegAllocationFailures() != failures_before));
}

void SegmentedPictures::EncodeStretch(Segment& segment) const
{
    if (!encoder_.Ok()) {
        return;
    }
    // A fresh raster, frame and encoder: the first picture is drawn whole
    // and starts with a key frame.
    Raster raster(font_, ice_);
    FramedPicture framed({raster.Width(), raster.Height()}, {settings_.width, settings_.height},
                         aspect_, crt_);
    PictureEncoder picture_encoder;
    if (!picture_encoder.Start(settings_, frame_ms_, global_header_)) {
        segment.error = picture_encoder.Error();
        segment.out_of_memory = picture_encoder.OutOfMemory();
        return;
    }
    const AVCodecContext& codec = picture_encoder.Codec();
    if (!encoder_.SameHeaders(codec.extradata, codec.extradata_size)) {
        segment.error = "the encoders' stream headers differ";
        return;
    }
    for (std::size_t i = 0; i < segment.pts.size(); ++i) {
        int first = 0;
        int last = 0;
        if (raster.Update(segment.video.data() + i * kVideoBytes, segment.blink_visible[i])) {
            framed.Update(raster.Pixels(), raster.ChangedFirstRow(), raster.ChangedLastRow(), first,
                          last);
        }
        if (!picture_encoder.Add(framed.Pixels(raster.Pixels()), first, last, segment.pts[i],
                                 segment.duration[i])) {
            segment.error = picture_encoder.Error();
            segment.out_of_memory = picture_encoder.OutOfMemory();
            return;
        }
    }
    if (!picture_encoder.Finish()) {
        segment.error = picture_encoder.Error();
        segment.out_of_memory = picture_encoder.OutOfMemory();
        return;
    }
    segment.encoded = std::move(picture_encoder.Packets());
    segment.video = {};
}

} // namespace textdemo
