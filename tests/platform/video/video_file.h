#pragma once

// Reading back a video file for the tests, with the same libraries that
// wrote it: its streams, every picture as 0x00RRGGBB words with its time,
// and the sound as 48 kHz mono samples.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/video/ffmpeg.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace textdemo::testing {

struct DecodedStream {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    // The rate the stream states (0/1 when none), and its time base.
    AVRational frame_rate{0, 1};
    int width = 0;
    int height = 0;
    // The pixels' shape as the container states it (0/1 when it does not).
    AVRational sample_aspect{0, 1};
    int sample_rate = 0;
    int channels = 0;
};

struct DecodedPicture {
    double seconds = 0;
    bool key = false;             // a key frame: decodes without those before it
    std::vector<uint32_t> pixels; // width x height, 0x00RRGGBB
};

struct DecodedVideo {
    std::string error; // empty when the file read to its end
    std::vector<DecodedStream> streams;
    int width = 0;
    int height = 0;
    // The pixels' shape as the decoder reports it for the pictures (0/1 when
    // the coded stream does not say).
    AVRational sample_aspect{0, 1};
    // Every picture's time; the pixels only for the pictures asked for.
    std::vector<DecodedPicture> pictures;
    std::vector<float> sound;
    double sound_start_seconds = 0;
    // How far, at most, a packet of one stream came in the file after the
    // other stream's packets had gone past its time: 0 for a file written in
    // time order.
    double most_out_of_order_seconds = 0;
};

// Reads the whole file; keeps the pixels of the pictures whose index is in
// keep (all of them when keep_all).
inline DecodedVideo DecodeVideo(const std::string& path, const std::vector<std::size_t>& keep = {},
                                bool keep_all = false)
{
    DecodedVideo result;
    // The owners below free through the program's own pointers to FFmpeg.
    if (std::string why; !LoadFfmpeg(why)) {
        result.error = "load: " + why;
        return result;
    }
    AVFormatContext* raw = nullptr;
    if (int error = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr);
        error < 0) {
        result.error = "open: " + AvErrorText(error);
        return result;
    }
    InputFormatPtr format(raw);
    if (int error = avformat_find_stream_info(format.get(), nullptr); error < 0) {
        result.error = "stream info: " + AvErrorText(error);
        return result;
    }
    std::vector<CodecContextPtr> decoders(format->nb_streams);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* p = stream->codecpar;
        DecodedStream info;
        info.type = p->codec_type;
        info.codec = p->codec_id;
        info.frame_rate = stream->avg_frame_rate;
        info.width = p->width;
        info.height = p->height;
        info.sample_aspect = stream->sample_aspect_ratio;
        info.sample_rate = p->sample_rate;
        info.channels = p->ch_layout.nb_channels;
        result.streams.push_back(info);
        const AVCodec* codec = avcodec_find_decoder(p->codec_id);
        if (codec == nullptr) {
            continue;
        }
        decoders[i].reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(decoders[i].get(), p);
        decoders[i]->pkt_timebase = stream->time_base;
        if (int error = avcodec_open2(decoders[i].get(), codec, nullptr); error < 0) {
            result.error = "decoder: " + AvErrorText(error);
            return result;
        }
    }
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    SwsPtr to_rgb;
    SwrPtr to_float;
    bool first_sound = true;
    // The latest time each stream's packets have reached.
    std::vector<double> reached(format->nb_streams, -1e9);
    auto take = [&](unsigned index) {
        AVCodecContext* decoder = decoders[index].get();
        const AVStream* stream = format->streams[index];
        while (avcodec_receive_frame(decoder, frame.get()) == 0) {
            const int64_t pts = frame->best_effort_timestamp;
            const double seconds = pts == AV_NOPTS_VALUE ? 0 : pts * av_q2d(stream->time_base);
            if (decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
                result.width = frame->width;
                result.height = frame->height;
                result.sample_aspect = frame->sample_aspect_ratio;
                DecodedPicture picture;
                picture.seconds = seconds;
                picture.key = frame->key_frame != 0;
                const std::size_t number = result.pictures.size();
                if (keep_all || std::find(keep.begin(), keep.end(), number) != keep.end()) {
                    if (!to_rgb) {
                        to_rgb.reset(sws_getContext(
                            frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                            frame->width, frame->height, AV_PIX_FMT_BGR0,
                            SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                            nullptr));
                        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
                        sws_setColorspaceDetails(to_rgb.get(), bt709, 0, bt709, 1, 0, 1 << 16,
                                                 1 << 16);
                    }
                    picture.pixels.resize(static_cast<std::size_t>(frame->width) * frame->height);
                    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(picture.pixels.data())};
                    const int stride[1] = {frame->width * 4};
                    sws_scale(to_rgb.get(), frame->data, frame->linesize, 0, frame->height, out,
                              stride);
                    // The fourth byte is padding, whatever the conversion put there.
                    for (uint32_t& pixel : picture.pixels) {
                        pixel &= 0x00FF'FFFF;
                    }
                }
                result.pictures.push_back(std::move(picture));
            } else if (decoder->codec_type == AVMEDIA_TYPE_AUDIO) {
                if (first_sound) {
                    result.sound_start_seconds = seconds;
                    first_sound = false;
                }
                if (!to_float) {
                    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
                    SwrContext* swr = nullptr;
                    swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, 48'000, &frame->ch_layout,
                                        static_cast<AVSampleFormat>(frame->format),
                                        frame->sample_rate, 0, nullptr);
                    to_float.reset(swr);
                    swr_init(to_float.get());
                }
                const std::size_t at = result.sound.size();
                result.sound.resize(at + static_cast<std::size_t>(frame->nb_samples));
                uint8_t* out[1] = {reinterpret_cast<uint8_t*>(result.sound.data() + at)};
                const int got = swr_convert(to_float.get(), out, frame->nb_samples,
                                            const_cast<const uint8_t**>(frame->extended_data),
                                            frame->nb_samples);
                result.sound.resize(at + static_cast<std::size_t>(std::max(got, 0)));
            }
        }
    };
    for (;;) {
        int error = av_read_frame(format.get(), packet.get());
        if (error == AVERROR_EOF) {
            break;
        }
        if (error < 0) {
            result.error = "read: " + AvErrorText(error);
            return result;
        }
        const unsigned index = static_cast<unsigned>(packet->stream_index);
        if (index < reached.size() && packet->pts != AV_NOPTS_VALUE) {
            const double at = packet->pts * av_q2d(format->streams[index]->time_base);
            for (std::size_t other = 0; other < reached.size(); ++other) {
                if (other != index) {
                    result.most_out_of_order_seconds =
                        std::max(result.most_out_of_order_seconds, reached[other] - at);
                }
            }
            reached[index] = std::max(reached[index], at);
        }
        if (index < decoders.size() && decoders[index]) {
            avcodec_send_packet(decoders[index].get(), packet.get());
            take(index);
        }
        av_packet_unref(packet.get());
    }
    for (unsigned i = 0; i < decoders.size(); ++i) {
        if (decoders[i]) {
            avcodec_send_packet(decoders[i].get(), nullptr);
            take(i);
        }
    }
    return result;
}

// The mean absolute difference per colour channel of two pictures.
inline double MeanDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size() || a.empty()) {
        return 1e9;
    }
    uint64_t total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int x = static_cast<int>((a[i] >> shift) & 0xFF);
            const int y = static_cast<int>((b[i] >> shift) & 0xFF);
            total += static_cast<uint64_t>(std::abs(x - y));
        }
    }
    return static_cast<double>(total) / (3.0 * static_cast<double>(a.size()));
}

} // namespace textdemo::testing
