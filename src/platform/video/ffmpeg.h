#pragma once

// FFmpeg's libraries, opened when the first video is made rather than linked
// in: with the libraries they need in turn (about 130 of them), they would
// cost every other run some 40 ms of start-up and 25 MB of mapped pages.
// Their functions are called through pointers of their own types, in
// namespace ffmpeg; the linker refuses a direct call. FFmpeg's objects are
// kept behind owners, so that every early return frees them.

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Each function we call, by the library that has it.
#define TEXTDEMO_FFMPEG_FUNCTIONS(X)                                                               \
    X(avutil, av_buffer_pool_get)                                                                  \
    X(avutil, av_buffer_pool_init)                                                                 \
    X(avutil, av_buffer_pool_uninit)                                                               \
    X(avutil, av_buffer_unref)                                                                     \
    X(avutil, av_channel_layout_copy)                                                              \
    X(avutil, av_channel_layout_default)                                                           \
    X(avutil, av_dict_set)                                                                         \
    X(avutil, av_free)                                                                             \
    X(avutil, av_frame_alloc)                                                                      \
    X(avutil, av_frame_clone)                                                                      \
    X(avutil, av_frame_copy)                                                                       \
    X(avutil, av_frame_free)                                                                       \
    X(avutil, av_frame_get_buffer)                                                                 \
    X(avutil, av_frame_is_writable)                                                                \
    X(avutil, av_frame_move_ref)                                                                   \
    X(avutil, av_frame_unref)                                                                      \
    X(avutil, av_get_pix_fmt_name)                                                                 \
    X(avutil, av_image_fill_arrays)                                                                \
    X(avutil, av_image_get_buffer_size)                                                            \
    X(avutil, av_log_set_callback)                                                                 \
    X(avutil, av_log_set_level)                                                                    \
    X(avutil, av_malloc)                                                                           \
    X(avutil, av_opt_set)                                                                          \
    X(avutil, av_opt_set_int)                                                                      \
    X(avutil, av_pix_fmt_count_planes)                                                             \
    X(avutil, av_pix_fmt_desc_get)                                                                 \
    X(avutil, av_reduce)                                                                           \
    X(avutil, av_strerror)                                                                         \
    X(avcodec, av_packet_alloc)                                                                    \
    X(avcodec, av_packet_free)                                                                     \
    X(avcodec, av_packet_rescale_ts)                                                               \
    X(avcodec, avcodec_alloc_context3)                                                             \
    X(avcodec, avcodec_find_encoder_by_name)                                                       \
    X(avcodec, avcodec_free_context)                                                               \
    X(avcodec, avcodec_open2)                                                                      \
    X(avcodec, avcodec_parameters_from_context)                                                    \
    X(avcodec, avcodec_receive_packet)                                                             \
    X(avcodec, avcodec_send_frame)                                                                 \
    X(avformat, av_interleaved_write_frame)                                                        \
    X(avformat, av_write_frame)                                                                    \
    X(avformat, av_write_trailer)                                                                  \
    X(avformat, avformat_alloc_output_context2)                                                    \
    X(avformat, avformat_close_input)                                                              \
    X(avformat, avformat_free_context)                                                             \
    X(avformat, avformat_new_stream)                                                               \
    X(avformat, avformat_write_header)                                                             \
    X(avformat, avio_alloc_context)                                                                \
    X(avformat, avio_closep)                                                                       \
    X(avformat, avio_context_free)                                                                 \
    X(avformat, avio_flush)                                                                        \
    X(avformat, avio_open)                                                                         \
    X(swscale, sws_alloc_context)                                                                  \
    X(swscale, sws_freeContext)                                                                    \
    X(swscale, sws_getCoefficients)                                                                \
    X(swscale, sws_init_context)                                                                   \
    X(swscale, sws_scale)                                                                          \
    X(swscale, sws_setColorspaceDetails)                                                           \
    X(swresample, swr_alloc_set_opts2)                                                             \
    X(swresample, swr_convert)                                                                     \
    X(swresample, swr_free)                                                                        \
    X(swresample, swr_init)

namespace textdemo {

namespace ffmpeg {
#define TEXTDEMO_FFMPEG_POINTER(library, name) extern decltype(&::name) name;
TEXTDEMO_FFMPEG_FUNCTIONS(TEXTDEMO_FFMPEG_POINTER)
#undef TEXTDEMO_FFMPEG_POINTER
} // namespace ffmpeg

// Opens the libraries and finds every function, once for the process (safe
// from any thread). False, with the dynamic loader's reason in why, when
// they are missing or too old; then nothing else here may be called.
bool LoadFfmpeg(std::string& why);

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { ffmpeg::avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { ffmpeg::av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { ffmpeg::av_packet_free(&packet); }
};
struct SwsFree {
    void operator()(SwsContext* context) const { ffmpeg::sws_freeContext(context); }
};
struct SwrFree {
    void operator()(SwrContext* context) const { ffmpeg::swr_free(&context); }
};
// An input file: closed, and the context freed.
struct InputFormatClose {
    void operator()(AVFormatContext* context) const { ffmpeg::avformat_close_input(&context); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatClose>;

// What an AVERROR code means, in a few words.
std::string AvErrorText(int error);

// Silences the libraries' messages (failures are reported in one line of
// our own; their chatter would land on the show's screen), but counts the
// allocations they say failed: x264 and libvpx report one only in words,
// and the call then fails as "Generic error in an external library" or
// "Invalid argument".
void QuietFfmpegLog();
uint64_t FfmpegAllocationFailures();

// Whether a failure with this code, after FfmpegAllocationFailures() was
// `failures_before`, was for want of memory.
bool OutOfMemory(int error, uint64_t failures_before);

} // namespace textdemo
