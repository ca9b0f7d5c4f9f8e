#include "platform/video/picture_encoder.h"

#include <string>

extern "C" {
#include <libavutil/opt.h>
}

namespace textdemo {

namespace {

// A key frame at least every 5 s at 50 frames a second: a player can seek.
inline constexpr int kKeyFrameInterval = 250;
inline constexpr int kPictureAlign = 64;
// The pictures an H.264 picture may refer to (see below).
inline constexpr int kH264References = 8;
// Aiming at a rate, the finest quantiser allowed, as steps finer than the
// default quality's.
inline constexpr int kFinerThanDefaultH264 = 2;
inline constexpr int kFinerThanDefaultVp9 = 4;

} // namespace

CodecContextPtr OpenVideoCodec(const VideoSettings& settings, int frame_ms, bool global_header,
                               std::string& why)
{
    if (!LoadFfmpeg(why)) {
        return nullptr;
    }
    const bool webm = settings.container == VideoContainer::Webm;
    const char* name = webm ? "libvpx-vp9" : settings.lossless ? "libx264rgb" : "libx264";
    const AVCodec* codec = ffmpeg::avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        why = std::string("no ") + name + " encoder in this FFmpeg";
        return nullptr;
    }
    CodecContextPtr video(ffmpeg::avcodec_alloc_context3(codec));
    if (!video) {
        why = AvErrorText(AVERROR(ENOMEM));
        return nullptr;
    }
    AVCodecContext& c = *video;
    c.width = settings.width;
    c.height = settings.height;
    c.sample_aspect_ratio = {settings.sample_aspect_width, settings.sample_aspect_height};
    if (frame_ms > 0) {
        ffmpeg::av_reduce(&c.time_base.num, &c.time_base.den, frame_ms, 1000, INT32_MAX);
        c.framerate = av_inv_q(c.time_base);
    } else {
        c.time_base = {1, 1000};
    }
    c.gop_size = kKeyFrameInterval;
    c.thread_count = settings.threads;
    if (settings.lossless) {
        c.pix_fmt = webm ? AV_PIX_FMT_GBRP : AV_PIX_FMT_BGR0;
        c.colorspace = AVCOL_SPC_RGB;
        c.color_range = AVCOL_RANGE_JPEG;
    } else {
        c.pix_fmt = AV_PIX_FMT_YUV420P;
        c.colorspace = AVCOL_SPC_BT709;
        c.color_range = AVCOL_RANGE_MPEG;
    }
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_IEC61966_2_1;
    if (global_header) {
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const bool live = settings.live;
    const QualityRange range = QualityRangeFor(settings.container);
    const std::string quality = std::to_string(settings.quality.value_or(range.fallback));
    if (webm) {
        c.bit_rate = 0;
        ffmpeg::av_opt_set(c.priv_data, "deadline", "realtime", 0);
        ffmpeg::av_opt_set(c.priv_data, "row-mt", "1", 0);
        ffmpeg::av_opt_set(c.priv_data, "tile-columns", "2", 0);
        // No look-ahead: at the realtime deadline it made no difference to the
        // files, and it holds 25 pictures in memory in every encoder.
        ffmpeg::av_opt_set(c.priv_data, "lag-in-frames", "0", 0);
        if (settings.lossless) {
            ffmpeg::av_opt_set(c.priv_data, "cpu-used", "8", 0);
            ffmpeg::av_opt_set(c.priv_data, "lossless", "1", 0);
        } else {
            // Tuned for flat colour and sharp edges, and a slower search
            // than the fastest: at the same look (the same PSNR within half
            // a dB) the file is a third of the fastest's, in about twice the
            // time. The good deadline made a yet smaller file, in six times.
            // Watched, one encoder follows the real clock beside the show:
            // the fastest search, so that it keeps up.
            ffmpeg::av_opt_set(c.priv_data, "cpu-used", live ? "8" : "5", 0);
            ffmpeg::av_opt_set(c.priv_data, "tune-content", "screen", 0);
            ffmpeg::av_opt_set(c.priv_data, "crf", quality.c_str(), 0);
        }
    } else if (settings.lossless || live) {
        // Every pixel exact: the fastest preset, as a slower one would only
        // spend time on a file of the same pictures. So too when the show is
        // watched: one encoder beside the show on the real clock keeps up
        // only at this pace (the slower search below takes 0.7 s a second
        // of the show on two cores), and what it cannot keep up with is
        // dropped.
        ffmpeg::av_opt_set(c.priv_data, "preset", "ultrafast", 0);
        if (settings.lossless) {
            ffmpeg::av_opt_set(c.priv_data, "qp", "0", 0);
        } else {
            ffmpeg::av_opt_set(c.priv_data, "crf", quality.c_str(), 0);
        }
    } else {
        // Text on flat colour comes back, blinking or scrolling, to what
        // pictures a few before showed: eight of them to refer to shrink the
        // file most for their time (sixteen a fifth more, in twice the
        // time). Rate control for PSNR, without the macroblock tree, whose
        // look-ahead lowers the quality of still text more than it saves;
        // B-frames in between. At the same look the file is 40 % of the
        // fastest preset's, in under three times its time.
        ffmpeg::av_opt_set(c.priv_data, "preset", "veryfast", 0);
        ffmpeg::av_opt_set(c.priv_data, "tune", "psnr", 0);
        ffmpeg::av_opt_set(c.priv_data, "mbtree", "0", 0);
        c.refs = kH264References;
        ffmpeg::av_opt_set(c.priv_data, "crf", quality.c_str(), 0);
    }
    if (settings.bits_per_second > 0 && !settings.lossless) {
        // A rate to aim at over a stretch of two seconds, in place of the
        // constant quality, held to closely. x264 at its default tolerance
        // made up to 30 % over it on the plasma's stretches and a tenth
        // under on others; at a twentieth of it, within 12 % either way, and
        // the file looked the better for bytes spent where they were meant.
        // libvpx made 3-9 % over at a constant rate with half a second's
        // buffer, and 25-50 % over at a variable one.
        c.bit_rate = settings.bits_per_second;
        ffmpeg::av_opt_set(c.priv_data, "crf", "-1", 0);
        if (webm) {
            c.rc_min_rate = settings.bits_per_second;
            c.rc_max_rate = settings.bits_per_second;
            c.rc_buffer_size = static_cast<int>(settings.bits_per_second / 2);
        } else {
            ffmpeg::av_opt_set(c.priv_data, "x264-params", "ratetol=0.05", 0);
            // One buffer for every stretch, the size's peak: its rate sets
            // the H.264 level that their headers state alike.
            c.rc_max_rate = settings.max_bits_per_second;
            c.rc_buffer_size = static_cast<int>(settings.max_bits_per_second);
        }
        // Not finer than a little better than the default quality: a size
        // larger than what the default makes is not filled for nothing (the
        // plasma under 50M came to 28 MB, against the default's 19 MB, and
        // looked better than it in every picture).
        c.qmin = range.fallback - (webm ? kFinerThanDefaultVp9 : kFinerThanDefaultH264);
    } else if (settings.max_bits_per_second > 0 && !settings.lossless) {
        // The constant quality where it fits, capped where it would not:
        // a buffer of half a second, so that a stretch's encoder, which
        // starts with it nearly full, overshoots its share by little.
        c.rc_max_rate = settings.max_bits_per_second;
        c.rc_buffer_size = static_cast<int>(settings.max_bits_per_second / 2);
        if (webm) {
            // libvpx's constrained quality overshot its rate by a third on
            // the plasma: at a constant rate it keeps to it.
            c.bit_rate = settings.max_bits_per_second;
            c.rc_min_rate = settings.max_bits_per_second;
        }
    }
    if (int error = ffmpeg::avcodec_open2(video.get(), codec, nullptr); error < 0) {
        why = AvErrorText(error);
        return nullptr;
    }
    return video;
}

bool PictureEncoder::Fail(int error)
{
    error_ = AvErrorText(error);
    out_of_memory_ = error == AVERROR(ENOMEM);
    return false;
}

bool PictureEncoder::Start(const VideoSettings& settings, int frame_ms, bool global_header)
{
    codec_ = OpenVideoCodec(settings, frame_ms, global_header, error_);
    if (!codec_) {
        return false;
    }
    picture_.reset(ffmpeg::av_frame_alloc());
    if (!picture_) {
        return Fail(AVERROR(ENOMEM));
    }
    picture_->format = codec_->pix_fmt;
    picture_->width = codec_->width;
    picture_->height = codec_->height;
    if (int error = ffmpeg::av_frame_get_buffer(picture_.get(), kPictureAlign); error < 0) {
        return Fail(error);
    }
    return convert_.Init(codec_->width, codec_->height, codec_->pix_fmt, error_);
}

bool PictureEncoder::Add(const uint32_t* pixels, int first_row, int last_row, int64_t pts,
                         int64_t duration)
{
    AVFrame& frame = *picture_;
    if (!ffmpeg::av_frame_is_writable(&frame)) {
        // The encoder still holds the last picture: this one starts as a
        // copy of it.
        FramePtr fresh(ffmpeg::av_frame_alloc());
        if (!fresh) {
            return Fail(AVERROR(ENOMEM));
        }
        fresh->format = frame.format;
        fresh->width = frame.width;
        fresh->height = frame.height;
        if (int error = ffmpeg::av_frame_get_buffer(fresh.get(), kPictureAlign); error < 0) {
            return Fail(error);
        }
        ffmpeg::av_frame_copy(fresh.get(), &frame);
        ffmpeg::av_frame_unref(&frame);
        ffmpeg::av_frame_move_ref(&frame, fresh.get());
    }
    convert_.Convert(pixels, first_row, last_row, frame);
    frame.pts = pts;
    durations_[pts] = duration;
    return Send(&frame);
}

bool PictureEncoder::Finish()
{
    return Send(nullptr);
}

bool PictureEncoder::Send(const AVFrame* frame)
{
    if (int error = ffmpeg::avcodec_send_frame(codec_.get(), frame); error < 0) {
        return Fail(error);
    }
    for (;;) {
        PacketPtr packet(ffmpeg::av_packet_alloc());
        if (!packet) {
            return Fail(AVERROR(ENOMEM));
        }
        int error = ffmpeg::avcodec_receive_packet(codec_.get(), packet.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) {
            return true;
        }
        if (error < 0) {
            return Fail(error);
        }
        auto found = durations_.find(packet->pts);
        if (found != durations_.end()) {
            packet->duration = found->second;
            durations_.erase(found);
        }
        out_.packets.push_back(std::move(packet));
    }
}

} // namespace textdemo
