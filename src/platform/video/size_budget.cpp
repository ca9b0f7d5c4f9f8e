#include "platform/video/size_budget.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace textdemo {

namespace {

// The steps of the picture, largest first, all 4:3.
constexpr std::array<SizeBudget, 3> kSteps = {
    SizeBudget{1440, 1080, 0},
    SizeBudget{1080,  810, 0},
    SizeBudget{ 720,  540, 0},
};
// Below this many bits a pixel a second (0.02 a picture at 50 pictures a
// second) the encoder blurs one-pixel strokes into their neighbours' colour.
inline constexpr double kLeastBitsPerPixelSecond = 1.0;
// Each stretch's encoder starts with its buffer of half a second of the
// capped rate 90 % full, and a stretch lasts two seconds: a stretch may take
// its time at the cap and a fifth more.
inline constexpr double kBufferShare = 1.25;
// libvpx at a constant rate, from a key frame every two seconds, took up to
// 30 % over it on the plasma (11 s at 1080x810, capped at 1.6 Mb/s).
inline constexpr double kVp9Overshoot = 1.35;
// The sound at the rate its encoder is asked for, Opus's variable rate with
// room for a tenth more, and FLAC at most the samples themselves.
inline constexpr double kAacBitsPerSecond = 160'000;
inline constexpr double kOpusBitsPerSecond = 128'000 * 1.1;
inline constexpr double kFlacBitsPerSecond = 48'000 * 16;
// The container's own bytes: a few for each packet, a fragment's or a
// cluster's header every two seconds, the description at the start and the
// index at the end.
inline constexpr double kContainerBytesPerSecond = 2'000;
inline constexpr double kContainerBytes = 64'000;

double SoundBitsPerSecond(VideoContainer container)
{
    switch (container) {
    case VideoContainer::Mp4:
        return kAacBitsPerSecond;
    case VideoContainer::Mkv:
        return kFlacBitsPerSecond;
    case VideoContainer::Webm:
        return kOpusBitsPerSecond;
    }
    return kFlacBitsPerSecond;
}

double LeastVideoBits(const SizeBudget& picture)
{
    return kLeastBitsPerPixelSecond * picture.width * picture.height;
}

} // namespace

std::optional<uint64_t> ParseByteSize(const std::string& text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    double number = 0;
    auto [after, error] = std::from_chars(begin, end, number, std::chars_format::fixed);
    if (error != std::errc() || begin == end || *begin == '-' || *begin == '+') {
        return std::nullopt;
    }
    double unit = 1;
    if (after != end) {
        switch (*after) {
        case 'K':
        case 'k':
            unit = 1e3;
            break;
        case 'M':
            unit = 1e6;
            break;
        case 'G':
            unit = 1e9;
            break;
        default:
            return std::nullopt;
        }
        ++after;
    }
    const double bytes = std::floor(number * unit);
    if (after != end || !(bytes >= 1) || bytes > 1e15) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(bytes);
}

std::string ByteSizeText(uint64_t bytes, bool up)
{
    struct Unit {
        const char* name;
        double bytes;
        int places;
    };
    const Unit unit = bytes >= 1'000'000'000 ? Unit{"GB", 1e9, 2}
                      : bytes >= 10'000'000  ? Unit{"MB", 1e6, 0}
                      : bytes >= 1'000'000   ? Unit{"MB", 1e6, 1}
                                             : Unit{"kB", 1e3, 0};
    // Whole steps of the last digit shown, so that the text never says more
    // (or, rounded up, less) than the size.
    const double step = unit.bytes / std::pow(10.0, unit.places);
    const double b = static_cast<double>(bytes) / step;
    const double steps = up ? std::ceil(b) : std::floor(b);
    char text[32];
    std::snprintf(text, sizeof text, "%.*f %s", unit.places, steps * step / unit.bytes, unit.name);
    return text;
}

std::optional<SizeBudget> PlanVideoForSize(VideoContainer container, uint64_t max_bytes,
                                           double seconds, std::optional<SizeBudget> fixed,
                                           uint64_t& least_bytes)
{
    seconds = std::max(seconds, 1.0);
    const double others = SoundBitsPerSecond(container) + 8 * kContainerBytesPerSecond;
    // What the video may take a second at most, its buffers' share left out.
    const double share = kBufferShare * (container == VideoContainer::Webm ? kVp9Overshoot : 1.0);
    const double video =
        ((static_cast<double>(max_bytes) - kContainerBytes) * 8 / seconds - others) / share;
    const SizeBudget* steps = fixed ? &*fixed : kSteps.data();
    const std::size_t count = fixed ? 1 : kSteps.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (video >= LeastVideoBits(steps[i])) {
            SizeBudget chosen = steps[i];
            chosen.video_bits_per_second = static_cast<int64_t>(video);
            return chosen;
        }
    }
    const double least_video = LeastVideoBits(steps[count - 1]) * share;
    least_bytes =
        static_cast<uint64_t>(std::ceil((least_video + others) * seconds / 8 + kContainerBytes));
    return std::nullopt;
}

} // namespace textdemo
