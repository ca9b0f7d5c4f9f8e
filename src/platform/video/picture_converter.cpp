/*
 * Converts pictures of packed 32-bit words into an encoder's frame in bands of 16 rows, so that a
 * small change costs a small conversion. Init must succeed first: it either chooses a plain copy
 * or has Band build the swscale contexts, one for full bands and one for a shorter last band.
 * Convert then widens the changed rows to whole bands and runs each through the context of its
 * height. The frame has to keep its earlier contents between calls, since the rows outside those
 * bands are not written.
 */
#include "platform/video/picture_converter.h"

#include <algorithm>
#include <cstring>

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

} // namespace

// The context treats the band as a picture of its own, `rows` high, which is why Convert can use
// it at any band's position.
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
    if ((descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
        // Full-range RGB in, the studio range of HD video out.
        const int* bt709 = ffmpeg::sws_getCoefficients(SWS_CS_ITU709);
        // The 1 marks the source as full range and the first 0 the output as limited; brightness 0
        // and 1 << 16, which is 1.0 in fixed point, leave the levels otherwise unchanged.
        ffmpeg::sws_setColorspaceDetails(c, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return context;
}

bool PictureConverter::Init(int width, int height, AVPixelFormat format, std::string& why)
{
    if (!LoadFfmpeg(why)) {
        return false;
    }
    width_ = width;
    height_ = height;
    format_ = format;
    converted_ = false;
    // On a little-endian machine a 0x00RRGGBB word already lies in memory as B, G, R, 0, so this
    // format needs no context.
    copy_ = format == AV_PIX_FMT_BGR0;
    if (copy_) {
        return true;
    }
    planes_ = ffmpeg::av_pix_fmt_count_planes(format);
    chroma_shift_ = ffmpeg::av_pix_fmt_desc_get(format)->log2_chroma_h;
    band_ = Band(std::min(kBandRows, height), why);
    if (!band_) {
        return false;
    }
    // A height of 1080 is 67 full bands and 8 rows over, which need a context of their own.
    if (height % kBandRows != 0) {
        last_band_ = Band(height % kBandRows, why);
        if (!last_band_) {
            return false;
        }
    }
    return true;
}

void PictureConverter::Convert(const uint32_t* source, int first, int last, AVFrame& frame)
{
    // The frame holds no picture yet after Init, so the caller's range is ignored once.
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
        // Row by row, as the frame's linesize may be wider than the source's tightly packed rows.
        for (int y = first; y < last; ++y) {
            std::memcpy(frame.data[0] + std::ptrdiff_t{y} * frame.linesize[0],
                        source + std::ptrdiff_t{y} * width_, static_cast<std::size_t>(width_) * 4);
        }
        return;
    }
    const int in_stride[1] = {width_ * 4};
    // Rounded outwards: rows [20, 35) touch bands 1 and 2, so rows 16 to 47 are converted.
    const int end_band = (last + kBandRows - 1) / kBandRows;
    for (int band = first / kBandRows; band < end_band; ++band) {
        const int row = band * kBandRows;
        const int rows = std::min(kBandRows, height_ - row);
        const uint8_t* in[1] = {
            reinterpret_cast<const uint8_t*>(source + std::ptrdiff_t{row} * width_)};
        uint8_t* out[4] = {};
        for (int plane = 0; plane < planes_; ++plane) {
            // Planes 1 and 2 hold chroma: with a shift of 1, picture row 16 starts at chroma row
            // 8.
            const int shift = (plane == 1 || plane == 2) ? chroma_shift_ : 0;
            out[plane] = frame.data[plane] + std::ptrdiff_t{row >> shift} * frame.linesize[plane];
        }
        SwsContext* context = rows == kBandRows ? band_.get() : last_band_.get();
        // The pointers already stand at the band's first row, so the slice starts at 0.
        ffmpeg::sws_scale(context, in, in_stride, 0, rows, out, frame.linesize);
    }
}

} // namespace textdemo
