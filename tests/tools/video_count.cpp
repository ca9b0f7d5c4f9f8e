// Counts the pictures of a video file by its packets, as far as it reads:
// for checking by hand what a render left (the test helpers' reader, without
// decoding every picture), and for the browser tests, the length a player
// should show.
//
//     video_count FILE   prints "PICTURES SECONDS END [read error]": SECONDS
//                        the last picture's time, END where the last packet
//                        of any stream (picture or sound) ends

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/video/ffmpeg.h"

int main(int argc, char** argv)
{
    using namespace textdemo;
    if (argc != 2) {
        std::fprintf(stderr, "usage: video_count FILE\n");
        return 2;
    }
    if (std::string why; !LoadFfmpeg(why)) {
        std::fprintf(stderr, "video_count: %s\n", why.c_str());
        return 1;
    }
    AVFormatContext* raw = nullptr;
    if (int error =
            avformat_open_input(&raw, (std::string("file:") + argv[1]).c_str(), nullptr, nullptr);
        error < 0) {
        std::fprintf(stderr, "video_count: %s: %s\n", argv[1], AvErrorText(error).c_str());
        return 1;
    }
    InputFormatPtr format(raw);
    if (int error = avformat_find_stream_info(format.get(), nullptr); error < 0) {
        std::fprintf(stderr, "video_count: %s: %s\n", argv[1], AvErrorText(error).c_str());
        return 1;
    }
    const int video = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        std::fprintf(stderr, "video_count: %s: no pictures\n", argv[1]);
        return 1;
    }
    PacketPtr packet(av_packet_alloc());
    long long pictures = 0;
    double last_seconds = 0;
    double end_seconds = 0;
    std::string error_text;
    for (;;) {
        const int error = av_read_frame(format.get(), packet.get());
        if (error == AVERROR_EOF) {
            break;
        }
        if (error < 0) {
            error_text = AvErrorText(error);
            break;
        }
        if (packet->stream_index == video) {
            ++pictures;
            last_seconds = packet->pts * av_q2d(format->streams[video]->time_base);
        }
        if (packet->pts != AV_NOPTS_VALUE) {
            const double end = (packet->pts + packet->duration) *
                               av_q2d(format->streams[packet->stream_index]->time_base);
            end_seconds = std::max(end_seconds, end);
        }
        av_packet_unref(packet.get());
    }
    std::printf("%lld %.3f %.6f%s%s\n", pictures, last_seconds, end_seconds,
                error_text.empty() ? "" : " ", error_text.c_str());
    return 0;
}
