#include "platform/video/segmented_pictures.h"

#include <algorithm>
#include <chrono>

#include <unistd.h>

#include "platform/platform.h"
#include "platform/raster/raster.h"
#include "platform/threads.h"
#include "platform/video/picture_encoder.h"

namespace textdemo {

namespace {

// Two seconds at 50 frames a second, each from a key frame: short enough
// that the costly stretches (the plasma's, up to 80 ms a picture for one
// encoder) do not keep the rest waiting, long enough that the extra key
// frames cost little (2 % of the file).
inline constexpr std::size_t kSegmentPictures = 100;
// More encoders side by side than this gain little.
inline constexpr std::size_t kMostWorkers = 12;
// What a worker holds, by the pixel of its pictures: VP9's own buffers
// for about 140 MB at 1440x1080, with the raster and the pictures. The
// workers share a budget of memory, so that a large picture takes fewer
// of them (and their encoders more threads each).
inline constexpr std::size_t kWorkerBytesPerPixel = 90;
inline constexpr std::size_t kWorkersBytes = std::size_t{2} << 30;
// Nor more than a quarter of the machine's memory, which the user's other
// work shares.
inline constexpr std::size_t kMemoryShare = 4;
// As many stretches as there are workers may wait, done, for a slower one
// before them: fewer left the workers idle behind the costly ones.

} // namespace

void ScaledRows(int source_first, int source_last, int source_height, int height, int& first,
                int& last)
{
    first = std::max(0, source_first * height / source_height - 1);
    last = std::min(height, (source_last * height + source_height - 1) / source_height + 1);
}

struct SegmentedPictures::Segment {
    std::vector<uint8_t> video; // kVideoBytes a picture
    std::vector<bool> blink_visible;
    std::vector<int64_t> pts;
    std::vector<int64_t> duration;
    EncodedPictures encoded;
    std::string error; // empty when it encoded
    bool done = false;
};

std::size_t SegmentedPictures::Workers(int width, int height)
{
    const std::size_t cores = std::thread::hardware_concurrency();
    const std::size_t worker_bytes =
        kWorkerBytesPerPixel * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::size_t budget = kWorkersBytes;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_bytes = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_bytes > 0) {
        budget = std::min(budget, static_cast<std::size_t>(pages) *
                                      static_cast<std::size_t>(page_bytes) / kMemoryShare);
    }
    const std::size_t most =
        std::min(kMostWorkers, budget / std::max<std::size_t>(worker_bytes, 1));
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, std::max<std::size_t>(most, 1));
}

SegmentedPictures::SegmentedPictures(VideoEncoder& encoder, int frame_ms, const Font& font,
                                     bool ice)
    : encoder_(encoder), settings_(encoder.Settings()), frame_ms_(frame_ms),
      global_header_(encoder.GlobalHeader()), font_(font), ice_(ice)
{
    settings_.encoded_elsewhere = false;
    const std::size_t workers = Workers(settings_.width, settings_.height);
    // The workers are the threads: each encoder keeps to one (VP9's own
    // threads cost a third more processor time), unless memory leaves cores
    // without a worker.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    settings_.threads = static_cast<int>(std::clamp<std::size_t>(cores / workers, 1, 8));
    most_in_flight_ = workers * 2;
    for (std::size_t i = 0; i < workers; ++i) {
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
    changed_.wait(lock, [this] { return in_flight_.size() < most_in_flight_; });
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
    if (filling_) {
        Dispatch();
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (waiting) {
        std::unique_lock lock(mutex_);
        while (!in_flight_.empty()) {
            changed_.wait_for(lock, std::chrono::milliseconds(250));
            lock.unlock();
            waiting();
            lock.lock();
        }
    }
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
        lock.unlock();
        changed_.notify_all();
        if (!segment->error.empty()) {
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
    if (!encoder_.Ok()) {
        return;
    }
    // A fresh raster, scaler and encoder: the first picture is drawn whole
    // and starts with a key frame.
    Raster raster(font_, ice_);
    const bool scaled = settings_.width != raster.Width() || settings_.height != raster.Height();
    SharpScaler scaler(raster.Width(), raster.Height(), settings_.width, settings_.height);
    std::vector<uint32_t> pixels(
        scaled ? static_cast<std::size_t>(settings_.width) * settings_.height : 0);
    PictureEncoder picture_encoder;
    if (!picture_encoder.Start(settings_, frame_ms_, global_header_)) {
        segment.error = picture_encoder.Error();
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
            if (scaled) {
                scaler.ScaleRows(raster.Pixels(), pixels.data(), raster.ChangedFirstRow(),
                                 raster.ChangedLastRow());
            }
            ScaledRows(raster.ChangedFirstRow(), raster.ChangedLastRow(), raster.Height(),
                       settings_.height, first, last);
        }
        if (!picture_encoder.Add(scaled ? pixels.data() : raster.Pixels(), first, last,
                                 segment.pts[i], segment.duration[i])) {
            segment.error = picture_encoder.Error();
            return;
        }
    }
    if (!picture_encoder.Finish()) {
        segment.error = picture_encoder.Error();
        return;
    }
    segment.encoded = std::move(picture_encoder.Packets());
    segment.video = {};
}

} // namespace textdemo
