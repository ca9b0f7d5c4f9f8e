#pragma once

// Reading back an animated GIF for the tests with FFmpeg's demuxer and
// decoder, which share nothing with the writer: every frame's time and
// delay in hundredths of a second, and the whole picture a player shows at
// it, as 0x00RRGGBB words.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

namespace textdemo::testing {

struct GifFrame {
    int64_t pts_cs = 0;
    int64_t delay_cs = 0;
    std::vector<uint32_t> pixels; // width x height, 0x00RRGGBB
};

struct DecodedGif {
    std::string error; // empty when the file read to its end
    int width = 0;
    int height = 0;
    std::vector<GifFrame> frames;
    // Packets read when the demuxer is let loop as the file says, up to
    // the limit asked for: more than the frames when it loops.
    std::size_t looped_packets = 0;
};

namespace gif_detail {

struct InputClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct DecoderFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// The demuxer gives delays under 2 hundredths a default of its own unless
// told not to; `loop` lets it follow the file's loop count.
inline std::unique_ptr<AVFormatContext, InputClose> Open(const std::string& path, bool loop,
                                                         std::string& error)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "min_delay", "0", 0);
    av_dict_set(&options, "ignore_loop", loop ? "0" : "1", 0);
    AVFormatContext* raw = nullptr;
    const AVInputFormat* gif = av_find_input_format("gif");
    const int status = avformat_open_input(&raw, ("file:" + path).c_str(), gif, &options);
    av_dict_free(&options);
    if (status < 0) {
        error = "open failed: " + std::to_string(status);
        return nullptr;
    }
    return std::unique_ptr<AVFormatContext, InputClose>(raw);
}

} // namespace gif_detail

// Reads the whole file; with `loop_limit`, also counts up to that many
// packets with the demuxer following the file's loop.
inline DecodedGif DecodeGif(const std::string& path, std::size_t loop_limit = 0)
{
    using namespace gif_detail;
    DecodedGif result;
    auto format = Open(path, false, result.error);
    if (!format) {
        return result;
    }
    if (avformat_find_stream_info(format.get(), nullptr) < 0 || format->nb_streams != 1) {
        result.error = "no single stream";
        return result;
    }
    const AVStream* stream = format->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, DecoderFree> decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (codec == nullptr || avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        result.error = "no decoder";
        return result;
    }
    // Hundredths of a second.
    const AVRational cs{1, 100};
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::vector<std::pair<int64_t, int64_t>> times;
    const auto take = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            if (frame->format != AV_PIX_FMT_BGRA && frame->format != AV_PIX_FMT_BGR0) {
                result.error = "unexpected pixel format";
                return;
            }
            GifFrame out;
            const std::size_t index = result.frames.size();
            if (index < times.size()) {
                out.pts_cs = times[index].first;
                out.delay_cs = times[index].second;
            }
            result.width = frame->width;
            result.height = frame->height;
            out.pixels.resize(static_cast<std::size_t>(frame->width) * frame->height);
            for (int y = 0; y < frame->height; ++y) {
                const uint8_t* row =
                    frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
                for (int x = 0; x < frame->width; ++x) {
                    const uint8_t* p = row + 4 * x;
                    out.pixels[static_cast<std::size_t>(y) * frame->width + x] =
                        uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
                }
            }
            result.frames.push_back(std::move(out));
        }
    };
    for (;;) {
        const int status = av_read_frame(format.get(), packet.get());
        if (status == AVERROR_EOF) {
            break;
        }
        if (status < 0) {
            result.error = "read failed: " + std::to_string(status);
            return result;
        }
        times.emplace_back(av_rescale_q(packet->pts, stream->time_base, cs),
                           av_rescale_q(packet->duration, stream->time_base, cs));
        avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        take();
    }
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    if (result.frames.size() != times.size() && result.error.empty()) {
        result.error = std::to_string(times.size()) + " packets but " +
                       std::to_string(result.frames.size()) + " pictures";
    }
    if (loop_limit > 0) {
        std::string error;
        auto looping = Open(path, true, error);
        while (looping && result.looped_packets < loop_limit &&
               av_read_frame(looping.get(), packet.get()) == 0) {
            ++result.looped_packets;
            av_packet_unref(packet.get());
        }
    }
    return result;
}

} // namespace textdemo::testing
