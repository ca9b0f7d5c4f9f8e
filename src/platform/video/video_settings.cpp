/*
 * Chooses a container from a file name's ending, and from the container the quality range that
 * goes with its video coding.
 */
#include "platform/video/video_settings.h"

#include <cctype>
#include <cstddef>

namespace textdemo {

std::optional<VideoContainer> ContainerForPath(const std::string& path)
{
    std::size_t dot = path.rfind('.');
    std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: "out.d/clip" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::nullopt;
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        // Through unsigned char, because tolower is undefined for negative values other than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (extension == "mp4") {
        return VideoContainer::Mp4;
    }
    if (extension == "mkv") {
        return VideoContainer::Mkv;
    }
    if (extension == "webm") {
        return VideoContainer::Webm;
    }
    return std::nullopt;
}

QualityRange QualityRangeFor(VideoContainer container)
{
    // H.264's constant rate factor runs 0..51, VP9's constant quality 0..63.
    if (container == VideoContainer::Webm) {
        return {0, 63, 30};
    }
    return {0, 51, 18};
}

} // namespace textdemo
