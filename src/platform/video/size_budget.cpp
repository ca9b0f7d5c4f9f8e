#include "platform/video/size_budget.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace textdemo {

namespace {

// The steps of the picture, largest first, all 4:3.
constexpr std::array<SizeBudget, 3> kSteps = {
    SizeBudget{1440, 1080, 0},
    SizeBudget{1080,  810, 0},
    SizeBudget{ 720,  540, 0},
};
// Where nothing of a clip is known but its length (watched, and for the
// least size a clip may be given before it is rendered): below this many
// bits a pixel a second on average (0.02 a picture at 50 pictures a
// second) the next step down looks better. The whole show under
// 25M (0.9 bits at 1080x810, 2 at 720x540) was the sharper at 720x540 in
// six of its seven sampled pictures, under 50M (1.1 at 1440x1080, 2 at
// 1080x810) at 1440x1080 in six of seven, and the plasma under 8M (3.5 at
// 1440x1080) at 1440x1080 in all. A headless render chooses by the clip's
// complexity instead (StepForRoom).
inline constexpr double kLeastBitsPerPixelSecond = 1.0;
// Each stretch's encoder starts with its buffer of half a second of the
// capped rate 90 % full, and a stretch lasts two seconds: a stretch may take
// its time at the cap and a fifth more.
inline constexpr double kBufferShare = 1.25;
// libvpx at a constant rate, from a key frame every two seconds, took up to
// 30 % over it on the plasma (11 s at 1080x810, capped at 1.6 Mb/s).
inline constexpr double kVp9Overshoot = 1.35;
// The sound, as its encoders made the whole show's tune: AAC, asked for
// 160 kb/s, made 144 on the whole and up to 163 in ten seconds; Opus, at
// its constant rate under a size, what it is asked for; FLAC at most the
// samples themselves (it made 412 kb/s on the whole, up to 585).
inline constexpr double kAacBitsPerSecond = 170'000;
inline constexpr double kOpusBitsPerSecond = 128'000;
inline constexpr double kFlacBitsPerSecond = 48'000 * 16;
// More than the video takes a second at the finest quality a size allows
// (the plasma took 20 Mb/s at 1440x1080), well within what the encoders'
// rates and buffers can be set to.
inline constexpr double kMostVideoBitsPerSecond = 100'000'000;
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
    // What the video may take a second on average, and at most when one
    // encoder is capped, its buffer's share left out.
    const double average =
        std::min((static_cast<double>(max_bytes) - kContainerBytes) * 8 / seconds - others,
                 kMostVideoBitsPerSecond);
    const double share = kBufferShare * (container == VideoContainer::Webm ? kVp9Overshoot : 1.0);
    const SizeBudget* steps = fixed ? &*fixed : kSteps.data();
    const std::size_t count = fixed ? 1 : kSteps.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (average * (1 - SizeShare::kReserve) >= LeastVideoBits(steps[i])) {
            SizeBudget chosen = steps[i];
            chosen.video_bits_per_second = static_cast<int64_t>(average / share);
            chosen.average_bits_per_second = static_cast<int64_t>(average);
            chosen.video_bytes = static_cast<uint64_t>(average * seconds / 8);
            return chosen;
        }
    }
    const double least_video = LeastVideoBits(steps[count - 1]) / (1 - SizeShare::kReserve);
    least_bytes =
        static_cast<uint64_t>(std::ceil((least_video + others) * seconds / 8 + kContainerBytes));
    return std::nullopt;
}

std::vector<SizeBudget> PictureSteps()
{
    return {kSteps.begin(), kSteps.end()};
}

namespace {

// Where the next step up looks better, as the room the size leaves over the
// quick encoding's bytes. Measured on the mean PSNR of sampled pictures
// against the snapshots, each clip at each step: 720x540 was the best up to
// 0.2 (the credits under 3M and 6M, pong under 0.3M, the plasma under 3M,
// the whole show under 25M) and as good as the others at 0.26 (the credits
// under 12M); 1080x810 at 0.29 (the whole show under 35M); 1440x1080 from
// 0.35 (the plasma under 5M and 8M, the whole show under 50M, pong under
// 0.6M and 1M: 40.5 dB there, against 34.9 at 720x540).
inline constexpr double kRoomFor1080 = 0.25;
inline constexpr double kRoomFor1440 = 0.32;

} // namespace

SizeBudget StepForRoom(double room)
{
    return room >= kRoomFor1440 ? kSteps[0] : room >= kRoomFor1080 ? kSteps[1] : kSteps[2];
}

namespace {

// A stretch's share goes by its complexity to this power, as x264 shares
// bits among pictures: the busy ones get more than the still ones, not in
// full proportion. By complexity alone the plasma under 8M came out even
// (17.5 to 23.8 dB), but its quieter pictures lost more than the busy ones
// gained; at this power its worst picture lost 0.4 dB and the rest gained
// 1.5 to 5 (the whole show under 25M: its busiest sampled pictures gained
// 1.9 to 2.7 dB over one rate for all).
inline constexpr double kComplexityPower = 0.6;
// Over its share by this many bytes, or by kTolerance of it if more, a
// stretch is kept, if those to come can spare them.
inline constexpr double kSmallOvershootBytes = 32'000;
// A stretch encoded this many times is kept as it came: the file's end
// says if it went over.
inline constexpr int kMostEncodings = 4;
// A stretch encoded again aims this far under its share.
inline constexpr double kAgainUnder = 0.95;
// The encoders' habit learnt from the stretches done, within bounds, and
// weighed against a stretch's share of no habit at all, so that the first
// few do not swing it.
inline constexpr double kLeastHabit = 0.7;
inline constexpr double kMostHabit = 1.4;
// A rate no encoder can be held under.
inline constexpr double kLeastBitsPerSecond = 1000;

} // namespace

SizeShare::SizeShare(uint64_t video_bytes, std::vector<double> weights, double habit)
    : reserve_(kReserve * static_cast<double>(video_bytes)), pool_(static_cast<double>(video_bytes))
{
    parts_.resize(weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // Nothing takes no bytes at all.
        parts_[i].weight = std::pow(std::max(weights[i], 1.0), kComplexityPower);
        weight_left_ += parts_[i].weight;
    }
    // The habit given, weighed as one stretch's share.
    const double typical = weights.empty() ? 0 : pool_ / static_cast<double>(weights.size());
    made_ = typical * habit;
    asked_done_ = typical;
}

int64_t SizeShare::Begin(std::size_t index, double seconds)
{
    const std::lock_guard lock(mutex_);
    Part& part = parts_.at(index);
    if (!part.begun) {
        part.begun = true;
        const double available = std::max(pool_ - reserve_, 0.0);
        part.share = weight_left_ > 0 ? available * std::min(part.weight / weight_left_, 1.0) : 0;
        weight_left_ = std::max(weight_left_ - part.weight, 0.0);
        pool_ -= part.share;
        const double habit = asked_done_ > 0 ? made_ / asked_done_ : 1.0;
        part.asked = part.share / std::clamp(habit, kLeastHabit, kMostHabit);
    } else if (part.made > 0) {
        part.asked *= part.share / part.made * kAgainUnder;
    }
    ++part.encodings;
    return static_cast<int64_t>(
        std::max(part.asked * 8 / std::max(seconds, 0.001), kLeastBitsPerSecond));
}

bool SizeShare::Done(std::size_t index, uint64_t bytes)
{
    const std::lock_guard lock(mutex_);
    Part& part = parts_.at(index);
    const double made = static_cast<double>(bytes);
    part.made = made;
    made_ += made;
    asked_done_ += part.asked;
    const double over = made - part.share;
    const double allowed = std::min(std::max(part.share * kTolerance, kSmallOvershootBytes), pool_);
    if (over > allowed && part.encodings < kMostEncodings) {
        return false;
    }
    part.done = true;
    pool_ += part.share - made;
    spent_ += bytes;
    return true;
}

uint64_t SizeShare::Spent() const
{
    const std::lock_guard lock(mutex_);
    return spent_;
}

} // namespace textdemo
