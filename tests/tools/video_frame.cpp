// One picture of a video file as a PNG, to look at by hand (how a video with
// --crt came out, say), decoded as the tests' reader decodes it.
//
//     video_frame VIDEO INDEX PNG    INDEX counted from 0 in the file's order

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <png.h>

#include "platform/video/video_file.h"

int main(int argc, char** argv)
{
    char* end = nullptr;
    const long index = argc == 4 ? std::strtol(argv[2], &end, 10) : -1;
    if (argc != 4 || end == argv[2] || *end != '\0' || index < 0) {
        std::fprintf(stderr, "usage: video_frame VIDEO INDEX PNG\n");
        return 2;
    }
    const auto wanted = static_cast<std::size_t>(index);
    textdemo::testing::DecodedVideo video = textdemo::testing::DecodeVideo(argv[1], {wanted});
    if (!video.error.empty() || wanted >= video.pictures.size()) {
        std::fprintf(stderr, "video_frame: %s: %s\n", argv[1],
                     video.error.empty() ? "no such picture" : video.error.c_str());
        return 1;
    }
    const std::vector<uint32_t>& pixels = video.pictures[wanted].pixels;
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (uint32_t word : pixels) {
        rgb.insert(rgb.end(), {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                               static_cast<uint8_t>(word)});
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(video.width);
    image.height = static_cast<png_uint_32>(video.height);
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&image, argv[3], 0, rgb.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "video_frame: %s: %s\n", argv[3], image.message);
        return 1;
    }
    return 0;
}
