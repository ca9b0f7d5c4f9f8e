// The sound of a video file as a player built on FFmpeg's libraries hears
// it: the file's best sound stream, demuxed and decoded with their default
// options (the decoder drops what the container says to skip, nothing else
// is trimmed), every decoded sample in order, as the command-line tool
// writes it to a WAV. For setting a file's sound against --wav.
//
//     video_sound FILE OUT   writes OUT: 48 kHz mono signed 16-bit samples,
//                            little-endian, no header; prints the count

#include <cstdio>
#include <string>
#include <vector>

#include "platform/video/ffmpeg.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

using namespace textdemo;

// Returns 1 so that main can report and leave in one statement; wrong usage returns 2 instead.
int Fail(const char* file, const std::string& why)
{
    std::fprintf(stderr, "video_sound: %s: %s\n", file, why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: video_sound FILE OUT\n");
        return 2;
    }
    const char* path = argv[1];
    if (std::string why; !LoadFfmpeg(why)) {
        return Fail(path, why);
    }
    AVFormatContext* raw = nullptr;
    // The "file:" prefix makes FFmpeg take the rest as a plain path; without it a name such as
    // "a:b.mp4" would be read as protocol "a". On failure the call frees the context itself, so
    // nothing is owned until the next step.
    if (int error =
            avformat_open_input(&raw, (std::string("file:") + path).c_str(), nullptr, nullptr);
        error < 0) {
        return Fail(path, AvErrorText(error));
    }
    InputFormatPtr format(raw);
    if (int error = avformat_find_stream_info(format.get(), nullptr); error < 0) {
        return Fail(path, AvErrorText(error));
    }
    const AVCodec* codec = nullptr;
    // The two -1s ask for no particular stream and no related one; codec receives the decoder that
    // goes with the chosen index.
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) {
        return Fail(path, "no sound that can be decoded");
    }
    const AVStream* stream = format->streams[index];
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) {
        return Fail(path, AvErrorText(AVERROR(ENOMEM)));
    }
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    // Packet timestamps count in the stream's units, which the decoder must know to correct them
    // when it drops samples.
    decoder->pkt_timebase = stream->time_base;
    if (int error = avcodec_open2(decoder.get(), codec, nullptr); error < 0) {
        return Fail(path, AvErrorText(error));
    }
    // Opened only once the decoder is ready, so an input with no usable sound leaves an existing
    // OUT untouched.
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        return Fail(argv[2], "cannot be written");
    }
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    SwrPtr to_s16;
    std::vector<int16_t> samples;
    long long count = 0;
    // Writes out every frame the decoder has ready. EAGAIN (it wants another packet) and EOF (it
    // is flushed) both count as success; other errors go back to the caller as negative codes.
    auto drain = [&]() -> int {
        for (;;) {
            const int error = avcodec_receive_frame(decoder.get(), frame.get());
            if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) {
                return 0;
            }
            if (error < 0) {
                return error;
            }
            // The converter waits for the first frame, which states the decoded layout, format and
            // rate, and is then kept for the frames after it.
            if (!to_s16) {
                AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
                SwrContext* swr = nullptr;
                swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, 48'000, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                    0, nullptr);
                to_s16.reset(swr);
                if (int init = swr_init(to_s16.get()); init < 0) {
                    return init;
                }
            }
            samples.resize(static_cast<std::size_t>(frame->nb_samples));
            uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(samples.data())};
            const int got =
                swr_convert(to_s16.get(), planes, frame->nb_samples,
                            const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            if (got < 0) {
                return got;
            }
            std::fwrite(samples.data(), 2, static_cast<std::size_t>(got), out);
            count += got;
        }
    };
    int error = 0;
    for (;;) {
        error = av_read_frame(format.get(), packet.get());
        // The end of the file is the normal way out, so the error is cleared to let the flush
        // below run.
        if (error == AVERROR_EOF) {
            error = 0;
            break;
        }
        if (error < 0) {
            break;
        }
        if (packet->stream_index == index) {
            // As drain empties the decoder after each packet, it has room for the next one here.
            error = avcodec_send_packet(decoder.get(), packet.get());
            if (error >= 0) {
                error = drain();
            }
        }
        // Released before the error check, so packets of other streams and failed ones are let go
        // too.
        av_packet_unref(packet.get());
        if (error < 0) {
            break;
        }
    }
    // A null packet tells the decoder that no more input comes, and drain then collects the frames
    // it still held back.
    if (error >= 0 && (error = avcodec_send_packet(decoder.get(), nullptr)) >= 0) {
        error = drain();
    }
    // Closed before a decoding error is reported, since closing flushes the buffered samples and
    // can itself fail.
    if (std::fclose(out) != 0) {
        return Fail(argv[2], "cannot be written");
    }
    if (error < 0) {
        return Fail(path, AvErrorText(error));
    }
    std::printf("%lld\n", count);
    return 0;
}
