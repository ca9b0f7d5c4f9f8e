#include "platform/video/video_options.h"

#include <charconv>

#include "platform/video/encoder.h"

namespace textdemo {

namespace {

inline constexpr int kLeastWidth = 320;
inline constexpr int kLeastHeight = 200;
inline constexpr int kMostWidth = 7680;
inline constexpr int kMostHeight = 4320;

} // namespace

bool ParseVideoSize(const std::string& text, int& width, int& height)
{
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    int w = 0;
    int h = 0;
    auto [after_width, width_error] = std::from_chars(begin, end, w);
    if (width_error != std::errc() || after_width == end || *after_width != 'x') {
        return false;
    }
    auto [after_height, height_error] = std::from_chars(after_width + 1, end, h);
    if (height_error != std::errc() || after_height != end) {
        return false;
    }
    if (w < kLeastWidth || h < kLeastHeight || w > kMostWidth || h > kMostHeight || w % 2 != 0 ||
        h % 2 != 0) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

std::string VideoOptionsProblem(const PlatformOptions& options)
{
    if (options.video_path.empty()) {
        return {};
    }
    std::optional<VideoContainer> container = ContainerForPath(options.video_path);
    if (!container) {
        return "--video: '" + options.video_path +
               "' does not end in .mp4 (H.264, AAC), .mkv (H.264, FLAC) or .webm (VP9, Opus)";
    }
    const QualityRange range = QualityRangeFor(*container);
    if (options.video_quality &&
        (*options.video_quality < range.best || *options.video_quality > range.worst)) {
        return "--video-quality: " + std::to_string(*options.video_quality) + " is outside " +
               std::to_string(range.best) + ".." + std::to_string(range.worst) + " for this " +
               (*container == VideoContainer::Webm ? "VP9" : "H.264") + " video";
    }
    return {};
}

} // namespace textdemo
