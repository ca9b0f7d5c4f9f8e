#include "platform/video/picture_converter.h"

#include <algorithm>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace textdemo {

namespace {

// A multiple of the 8 rows of swscale's dither pattern and of the two rows a
// chroma sample covers, so that a band converts exactly as it would within
// the whole picture.
inline constexpr int kBandRows = 16;
// A picture that changed in more than this share of its bands is converted
// whole, on several threads.
inline constexpr int kWholeAbovePercent = 40;
inline constexpr int kMostThreads = 8;

} // namespace

SwsPtr PictureConverter::Band(int rows, int threads, std::string& why) const
{
    SwsPtr context(sws_alloc_context());
    if (!context) {
        why = "out of memory";
        return nullptr;
    }
    SwsContext* c = context.get();
    av_opt_set_int(c, "srcw", width_, 0);
    av_opt_set_int(c, "srch", rows, 0);
    av_opt_set_int(c, "src_format", AV_PIX_FMT_BGR0, 0);
    av_opt_set_int(c, "dstw", width_, 0);
    av_opt_set_int(c, "dsth", rows, 0);
    av_opt_set_int(c, "dst_format", format_, 0);
    // The area filter makes each chroma sample the mean of the pixels it
    // covers: no colour leaks into a neighbouring band, or cell.
    av_opt_set_int(c, "sws_flags", SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, 0);
    av_opt_set_int(c, "threads", threads, 0);
    if (int error = sws_init_context(c, nullptr, nullptr); error < 0) {
        why = "no conversion to " + std::string(av_get_pix_fmt_name(format_)) + ": " +
              AvErrorText(error);
        return nullptr;
    }
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format_);
    if ((descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
        // Full-range RGB in, the studio range of HD video out.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(c, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return context;
}

bool PictureConverter::Init(int width, int height, AVPixelFormat format, std::string& why)
{
    width_ = width;
    height_ = height;
    format_ = format;
    converted_ = false;
    copy_ = format == AV_PIX_FMT_BGR0;
    if (copy_) {
        return true;
    }
    planes_ = av_pix_fmt_count_planes(format);
    chroma_shift_ = av_pix_fmt_desc_get(format)->log2_chroma_h;
    const int threads =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostThreads);
    whole_ = Band(height, threads, why);
    band_ = Band(std::min(kBandRows, height), 1, why);
    if (height % kBandRows != 0) {
        last_band_ = Band(height % kBandRows, 1, why);
    }
    return whole_ && band_ && (height % kBandRows == 0 || last_band_);
}

void PictureConverter::ConvertBand(SwsContext* context, const uint32_t* source, int row, int rows,
                                   AVFrame& frame) const
{
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(source + std::ptrdiff_t{row} * width_)};
    const int in_stride[1] = {width_ * 4};
    uint8_t* out[4] = {};
    for (int plane = 0; plane < planes_; ++plane) {
        const int shift = (plane == 1 || plane == 2) ? chroma_shift_ : 0;
        out[plane] = frame.data[plane] + std::ptrdiff_t{row >> shift} * frame.linesize[plane];
    }
    sws_scale(context, in, in_stride, 0, rows, out, frame.linesize);
}

// Threads take slices of the picture only through the frame interface, which
// takes its source as a counted buffer: one that borrows source's memory.
bool PictureConverter::ConvertWhole(const uint32_t* source, AVFrame& frame) const
{
    FramePtr in(av_frame_alloc());
    if (!in) {
        return false;
    }
    const std::size_t bytes = std::size_t{4} * static_cast<std::size_t>(width_) * height_;
    in->buf[0] = av_buffer_create(reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(source)),
                                  bytes, [](void*, uint8_t*) {}, nullptr,
                                  AV_BUFFER_FLAG_READONLY);
    if (in->buf[0] == nullptr) {
        return false;
    }
    in->data[0] = in->buf[0]->data;
    in->linesize[0] = width_ * 4;
    in->format = AV_PIX_FMT_BGR0;
    in->width = width_;
    in->height = height_;
    in->color_range = AVCOL_RANGE_JPEG;
    return sws_scale_frame(whole_.get(), &frame, in.get()) >= 0;
}

void PictureConverter::Convert(const uint32_t* source, int first, int last, AVFrame& frame)
{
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
        for (int y = first; y < last; ++y) {
            std::memcpy(frame.data[0] + std::ptrdiff_t{y} * frame.linesize[0],
                        source + std::ptrdiff_t{y} * width_, static_cast<std::size_t>(width_) * 4);
        }
        return;
    }
    const int first_band = first / kBandRows;
    const int end_band = (last + kBandRows - 1) / kBandRows;
    const int bands = (height_ + kBandRows - 1) / kBandRows;
    if ((end_band - first_band) * 100 > bands * kWholeAbovePercent && ConvertWhole(source, frame)) {
        return;
    }
    for (int band = first_band; band < end_band; ++band) {
        const int row = band * kBandRows;
        const int rows = std::min(kBandRows, height_ - row);
        ConvertBand(rows == kBandRows ? band_.get() : last_band_.get(), source, row, rows, frame);
    }
}

} // namespace textdemo
