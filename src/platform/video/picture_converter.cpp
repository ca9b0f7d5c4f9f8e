/*
 * Converts 32-bit pictures into video frames in bands of 16 rows, shared between the calling
 * thread and workers. Init must come first: it prepares a set of swscale contexts per lane and
 * starts the threads. Convert publishes a range of bands under the mutex and raises generation_,
 * which wakes Work on each thread; it converts lane 0's share itself, then waits until working_ is
 * 0. The job lives in members, so only one Convert may run at a time.
 */
#include "platform/video/picture_converter.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/resources.h"
#include "platform/threads.h"

namespace textdemo {

namespace {

// A multiple of the 8 rows of swscale's dither pattern and of the two rows a
// chroma sample covers, so that a band converts exactly as it would within
// the whole picture.
inline constexpr int kBandRows = 16;
inline constexpr std::size_t kMostLanes = 8;
// Fewer bands than this a lane are not worth waking a thread for.
inline constexpr int kBandsPerLane = 4;

} // namespace

// The flag is set under the mutex so that a worker about to sleep cannot miss it. The joins come
// before the members the workers use are destroyed.
PictureConverter::~PictureConverter()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

SwsPtr PictureConverter::Band(int rows, std::string& why) const
{
    SwsPtr context(ffmpeg::sws_alloc_context());
    if (!context) {
        why = "out of memory";
        return nullptr;
    }
    SwsContext* c = context.get();
    ffmpeg::av_opt_set_int(c, "srcw", width_, 0);
    ffmpeg::av_opt_set_int(c, "srch", rows, 0);
    ffmpeg::av_opt_set_int(c, "src_format", AV_PIX_FMT_BGR0, 0);
    ffmpeg::av_opt_set_int(c, "dstw", width_, 0);
    ffmpeg::av_opt_set_int(c, "dsth", rows, 0);
    ffmpeg::av_opt_set_int(c, "dst_format", format_, 0);
    // The area filter makes each chroma sample the mean of the pixels it
    // covers: no colour leaks into a neighbouring band, or cell.
    ffmpeg::av_opt_set_int(c, "sws_flags", SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, 0);
    if (int error = ffmpeg::sws_init_context(c, nullptr, nullptr); error < 0) {
        why = "no conversion to " + std::string(ffmpeg::av_get_pix_fmt_name(format_)) + ": " +
              AvErrorText(error);
        return nullptr;
    }
    const AVPixFmtDescriptor* descriptor = ffmpeg::av_pix_fmt_desc_get(format_);
    // RGB targets need no matrix and keep the defaults. In the call below, 1 and 0 are full and
    // limited range, and 1 << 16 is 1.0 in fixed point for contrast and saturation.
    if ((descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
        // Full-range RGB in, the studio range of HD video out.
        const int* bt709 = ffmpeg::sws_getCoefficients(SWS_CS_ITU709);
        ffmpeg::sws_setColorspaceDetails(c, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return context;
}

bool PictureConverter::Init(int width, int height, AVPixelFormat format, std::string& why,
                            std::size_t most_threads)
{
    if (!LoadFfmpeg(why)) {
        return false;
    }
    width_ = width;
    height_ = height;
    format_ = format;
    converted_ = false;
    copy_ = format == AV_PIX_FMT_BGR0;
    if (copy_) {
        return true;
    }
    planes_ = ffmpeg::av_pix_fmt_count_planes(format);
    chroma_shift_ = ffmpeg::av_pix_fmt_desc_get(format)->log2_chroma_h;
    // 0 threads asked for means one per core; the result is 1 to 8 lanes, the caller's included.
    const std::size_t lanes = std::clamp<std::size_t>(
        most_threads != 0 ? most_threads : ProbeResources().cores, 1, kMostLanes);
    for (std::size_t i = 0; i < lanes; ++i) {
        Lane lane;
        lane.band = Band(std::min(kBandRows, height), why);
        if (!lane.band) {
            return false;
        }
        // A context is fixed to its height, so a short last band needs another: 1080 rows are 67
        // bands and 8 rows over. Every lane gets one, as the lane that reaches the bottom varies
        // with the range, and contexts are not shared between threads.
        if (height % kBandRows != 0) {
            lane.last_band = Band(height % kBandRows, why);
            if (!lane.last_band) {
                return false;
            }
        }
        lanes_.push_back(std::move(lane));
    }
    // Lane 0 is the caller's own.
    for (std::size_t i = 1; i < lanes; ++i) {
        // Started only once lanes_ is complete, because Work reads its size and elements without
        // further setup.
        threads_.push_back(SpawnThread([this, i] { Work(i); }));
    }
    return true;
}

void PictureConverter::ConvertBands(const Lane& lane, int first_band, int end_band) const
{
    const int in_stride[1] = {width_ * 4};
    for (int band = first_band; band < end_band; ++band) {
        const int row = band * kBandRows;
        const int rows = std::min(kBandRows, height_ - row);
        const uint8_t* in[1] = {
            reinterpret_cast<const uint8_t*>(source_ + std::ptrdiff_t{row} * width_)};
        uint8_t* out[4] = {};
        for (int plane = 0; plane < planes_; ++plane) {
            // Only planes 1 and 2 hold chroma, with fewer rows when subsampled: at a shift of 1,
            // row 32 of the picture is row 16 there.
            const int shift = (plane == 1 || plane == 2) ? chroma_shift_ : 0;
            out[plane] =
                frame_->data[plane] + std::ptrdiff_t{row >> shift} * frame_->linesize[plane];
        }
        SwsContext* context = rows == kBandRows ? lane.band.get() : lane.last_band.get();
        ffmpeg::sws_scale(context, in, in_stride, 0, rows, out, frame_->linesize);
    }
}

// The share of lane `lane` of bands [first_band_, end_band_).
void PictureConverter::Work(std::size_t lane)
{
    uint64_t seen = 0;
    for (;;) {
        int first = 0;
        int end = 0;
        {
            std::unique_lock lock(mutex_);
            // Comparing generations makes a worker ignore stray wake-ups and take each job once.
            start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) {
                return;
            }
            seen = generation_;
            const int bands = end_band_ - first_band_;
            const int lanes = static_cast<int>(lanes_.size());
            // Rounded up, so the last lanes may get less or nothing: 9 bands over 8 lanes give 2
            // each to lanes 0 to 3, one to lane 4 and empty ranges after it. Convert must use the
            // same formula for lane 0.
            const int each = (bands + lanes - 1) / lanes;
            first = std::min(end_band_, first_band_ + each * static_cast<int>(lane));
            end = std::min(end_band_, first + each);
        }
        ConvertBands(lanes_[lane], first, end);
        {
            std::lock_guard lock(mutex_);
            // Counted down even after an empty share, since Convert waits for all threads.
            --working_;
        }
        done_.notify_one();
    }
}

void PictureConverter::Convert(const uint32_t* source, int first, int last, AVFrame& frame)
{
    // The first call ignores the range given, as the frame holds no earlier picture to build on.
    if (!converted_) {
        first = 0;
        last = height_;
        converted_ = true;
    }
    first = std::max(first, 0);
    last = std::min(last, height_);
    if (first >= last) {
        return;
    }
    if (copy_) {
        // Row by row, because the frame's rows may be padded beyond the picture's width.
        for (int y = first; y < last; ++y) {
            std::memcpy(frame.data[0] + std::ptrdiff_t{y} * frame.linesize[0],
                        source + std::ptrdiff_t{y} * width_, static_cast<std::size_t>(width_) * 4);
        }
        return;
    }
    source_ = source;
    frame_ = &frame;
    // Widened to whole bands: rows 20 to 40 become bands 1 and 2, rows 16 to 48.
    const int first_band = first / kBandRows;
    const int end_band = (last + kBandRows - 1) / kBandRows;
    const int bands = end_band - first_band;
    if (threads_.empty() || bands < kBandsPerLane * 2) {
        ConvertBands(lanes_[0], first_band, end_band);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        first_band_ = first_band;
        end_band_ = end_band;
        working_ = threads_.size();
        ++generation_;
    }
    start_.notify_all();
    const int lanes = static_cast<int>(lanes_.size());
    const int each = (bands + lanes - 1) / lanes;
    ConvertBands(lanes_[0], first_band, std::min(end_band, first_band + each));
    std::unique_lock lock(mutex_);
    // Returning earlier would let the caller change `source` or `frame` while workers still use
    // them.
    done_.wait(lock, [this] { return working_ == 0; });
}

} // namespace textdemo
