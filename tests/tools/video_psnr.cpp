// How close chosen pictures of a video file come to PNG files of the same
// size, as PSNR over the three colour channels: for judging by hand what an
// encoder's settings cost the look (bench/video_quality.sh runs it).
//
//     video_psnr VIDEO INDEX:PNG...   prints "INDEX PSNR" a line, INDEX
//                                     counted from 0 in the file's order
//
// The pictures are turned into RGB as the tests' reader does (BT.709,
// limited range, each chroma sample to the pixels it covers), so the figures
// compare with one another whatever a player's own filter would add. A
// picture smaller than its PNG, of the same shape (a video made smaller to
// fit a size), is scaled up to it first, bicubic, as a player shows it at
// the larger size.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <png.h>

#include "platform/video/ffmpeg.h"

namespace {

using namespace textdemo;

// The two marks are separate so that a picture that was reached but could not be compared (seen,
// psnr still -1) is not reported as missing from the video.
struct Wanted {
    std::string png;
    double psnr = -1;
    bool seen = false;
};

// The PNG as 8-bit RGB triples; empty (with why set) if it cannot be read.
std::vector<uint8_t> ReadPng(const std::string& path, int& width, int& height, std::string& why)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        why = image.message;
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        why = image.message;
        return {};
    }
    // Set only on success; after a failure the caller's values are unchanged.
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

// PSNR in dB of the RGB triples against the reference; 99 when they agree.
double Psnr(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& reference)
{
    double squares = 0;
    // The reference must be at least as long as the picture; the caller makes sure by comparing
    // width and height first.
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const double d = static_cast<double>(picture[i]) - static_cast<double>(reference[i]);
        squares += d * d;
    }
    // Identical pictures have no finite PSNR, as the mean below would be 0 and be divided by.
    if (squares == 0) {
        return 99;
    }
    // The mean is over samples, three to a pixel. If every sample is off by 1 it is 1, giving
    // 48.13 dB; off by 5 it is 25, giving 34.15 dB.
    const double mean = squares / static_cast<double>(picture.size());
    return 10 * std::log10(255.0 * 255.0 / mean);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: video_psnr VIDEO INDEX:PNG...\n");
        return 2;
    }
    std::map<long, Wanted> wanted;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t colon = arg.find(':');
        char* end = nullptr;
        const long index = std::strtol(arg.c_str(), &end, 10);
        if (colon == std::string::npos || end != arg.c_str() + colon || index < 0) {
            std::fprintf(stderr, "video_psnr: '%s' is not INDEX:PNG\n", arg.c_str());
            return 2;
        }
        wanted[index].png = arg.substr(colon + 1);
    }
    if (std::string why; !LoadFfmpeg(why)) {
        std::fprintf(stderr, "video_psnr: %s\n", why.c_str());
        return 1;
    }
    const std::string path = argv[1];
    AVFormatContext* raw = nullptr;
    if (int error = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr);
        error < 0) {
        std::fprintf(stderr, "video_psnr: %s: %s\n", path.c_str(), AvErrorText(error).c_str());
        return 1;
    }
    InputFormatPtr format(raw);
    if (int error = avformat_find_stream_info(format.get(), nullptr); error < 0) {
        std::fprintf(stderr, "video_psnr: %s: %s\n", path.c_str(), AvErrorText(error).c_str());
        return 1;
    }
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) {
        std::fprintf(stderr, "video_psnr: %s: no pictures\n", path.c_str());
        return 1;
    }
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) {
        std::fprintf(stderr, "video_psnr: %s: no decoder\n", path.c_str());
        return 1;
    }
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), parameters);
    decoder->thread_count = 0;
    if (int error = avcodec_open2(decoder.get(), codec, nullptr); error < 0) {
        std::fprintf(stderr, "video_psnr: %s: %s\n", path.c_str(), AvErrorText(error).c_str());
        return 1;
    }

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    SwsPtr to_rgb;
    long number = 0;
    int status = 0;
    auto take = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            auto found = wanted.find(number++);
            if (found == wanted.end()) {
                continue;
            }
            Wanted& want = found->second;
            want.seen = true;
            int width = 0;
            int height = 0;
            std::string why;
            const std::vector<uint8_t> reference = ReadPng(want.png, width, height, why);
            if (reference.empty()) {
                std::fprintf(stderr, "video_psnr: %s: %s\n", want.png.c_str(), why.c_str());
                status = 1;
                continue;
            }
            const bool same = width == frame->width && height == frame->height;
            if (!same && (frame->width > width || static_cast<long>(frame->width) * height !=
                                                      static_cast<long>(frame->height) * width)) {
                std::fprintf(stderr, "video_psnr: %s is %dx%d, the video %dx%d\n", want.png.c_str(),
                             width, height, frame->width, frame->height);
                status = 1;
                continue;
            }
            if (!to_rgb) {
                to_rgb.reset(sws_getContext(
                    frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                    height, AV_PIX_FMT_RGB24,
                    (same ? SWS_POINT : SWS_BICUBIC) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                    nullptr, nullptr, nullptr));
                const bool rgb = frame->colorspace == AVCOL_SPC_RGB;
                if (!rgb) {
                    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
                    sws_setColorspaceDetails(to_rgb.get(), bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
                }
            }
            std::vector<uint8_t> picture(static_cast<std::size_t>(width) * height * 3);
            uint8_t* out[1] = {picture.data()};
            const int stride[1] = {width * 3};
            sws_scale(to_rgb.get(), frame->data, frame->linesize, 0, frame->height, out, stride);
            want.psnr = Psnr(picture, reference);
        }
    };
    for (;;) {
        const int error = av_read_frame(format.get(), packet.get());
        if (error == AVERROR_EOF) {
            break;
        }
        if (error < 0) {
            std::fprintf(stderr, "video_psnr: %s: %s\n", path.c_str(), AvErrorText(error).c_str());
            status = 1;
            break;
        }
        if (packet->stream_index == stream) {
            avcodec_send_packet(decoder.get(), packet.get());
            take();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    for (const auto& [index, want] : wanted) {
        if (!want.seen) {
            std::fprintf(stderr, "video_psnr: %s has no picture %ld (it has %ld)\n", path.c_str(),
                         index, number);
            status = 1;
        } else if (want.psnr >= 0) {
            std::printf("%ld %.2f\n", index, want.psnr);
        }
    }
    return status;
}
