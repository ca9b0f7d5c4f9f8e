#pragma once

// What a video file is to be: its container, from the file's name, and the
// settings of its video stream, shared by the file's writer and the encoders
// that make pictures for it.

#include <cstdint>
#include <optional>
#include <string>

namespace textdemo {

enum class VideoContainer : uint8_t {
    Mp4,  // H.264 and AAC
    Mkv,  // H.264 and FLAC
    Webm, // VP9 and Opus
};

// The container a file name asks for, by its extension (any case); unset
// for any other.
std::optional<VideoContainer> ContainerForPath(const std::string& path);

// The range of the encoder's constant-quality setting (lower is better) and
// the default, chosen to keep text clean.
struct QualityRange {
    int best;
    int worst;
    int fallback;
};
QualityRange QualityRangeFor(VideoContainer container);

struct VideoSettings {
    VideoContainer container = VideoContainer::Mp4;
    int width = 1440;
    int height = 1080;
    // The constant-quality setting; unset: the container's default.
    std::optional<int> quality;
    // Every pixel kept exactly: RGB pictures, coded without loss.
    bool lossless = false;
    // The shape of a pixel, width to height, as the stream states it.
    int sample_aspect_width = 1;
    int sample_aspect_height = 1;
    // Each stretch's encoder's own threads; 0: as many as it sees fit.
    int threads = 0;
    // The most bits a second the video stream may take, its encoders'
    // rates capped (0: none): the file is to fit a size.
    int64_t max_bits_per_second = 0;
    // The bits a second the encoder aims at on average, in place of a
    // constant quality (0: none): a stretch's share of a size.
    int64_t bits_per_second = 0;
    // Encoded while the show is watched, by one encoder that must keep pace
    // with the real clock: the fastest search, in a larger file.
    bool live = false;
};

} // namespace textdemo
