/*
 * Registers the video's command-line options and turns a size limit into a picture and a rate. For
 * the size, the quality and the size limit, a check reads the text and keeps nothing, and a setter
 * then reads it again into VideoOptions. Checks that depend on the kind of file look at what
 * --video was given, so they hold whatever order the options come in. PlanVideoSize works on the
 * filled options, once the number of frames is known.
 */
#include "platform/video/video_options.h"

#include <charconv>
#include <optional>

#include "platform/command_line.h"
#include "platform/raster/picture_options.h"
#include "platform/video/encoder.h"
#include "platform/video/gif_sink.h"
#include "platform/video/size_budget.h"

namespace textdemo {

namespace {

inline constexpr int kLeastWidth = 320;
inline constexpr int kLeastHeight = 200;
inline constexpr int kMostWidth = 7680;
inline constexpr int kMostHeight = 4320;

// Compared in both the check and the setter of --video-quality, so the two agree on the word.
constexpr const char* kLossless = "lossless";

// Takes the whole text or nothing: "18" gives 18, while "18x", "lossless" and a number too large
// for an int give unset. A minus sign is read, so "-1" passes here and is left to the range check.
std::optional<int> ReadQuality(const std::string& text)
{
    const char* end = text.data() + text.size();
    int quality = 0;
    auto [after, error] = std::from_chars(text.data(), end, quality);
    if (error != std::errc() || after != end) {
        return std::nullopt;
    }
    return quality;
}

std::string SizeText(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// "0-51 (default: 18)": what the encoder takes, and uses when not told.
std::string QualityScale(VideoContainer container)
{
    // Built from the same range that the quality check uses, so the help cannot promise a value
    // that is then refused.
    const QualityRange range = QualityRangeFor(container);
    return std::to_string(range.best) + "-" + std::to_string(range.worst) +
           " (default: " + std::to_string(range.fallback) + ")";
}

} // namespace

// Reads up to the 'x', then the rest, which must end with the text: "1440x1080" passes, "1440x"
// and "1440x1080p" do not. The caller's width and height are written only once everything has
// passed, so a refused text leaves them as they were.
bool ParseVideoSize(const std::string& text, int& width, int& height)
{
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    int w = 0;
    int h = 0;
    auto [after_width, width_error] = std::from_chars(begin, end, w);
    // The end is tested before the character is read, since a bare "1440" leaves nothing after the
    // number to look at.
    if (width_error != std::errc() || after_width == end || *after_width != 'x') {
        return false;
    }
    auto [after_height, height_error] = std::from_chars(after_width + 1, end, h);
    if (height_error != std::errc() || after_height != end) {
        return false;
    }
    // The bounds themselves are allowed: 320x200 and 7680x4320 both pass, 321x200 fails as odd.
    if (w < kLeastWidth || h < kLeastHeight || w > kMostWidth || h > kMostHeight || w % 2 != 0 ||
        h % 2 != 0) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

// The setters hold `options` by reference, so it must outlive the parsing of `line`. The pointer
// to the --video option is copied into the later checks, which ask it for its file name.
void AddVideoOptions(CommandLine& line, VideoOptions& options)
{
    const std::string group = "Video";
    CLI::Option* video = line.AddFile(
        {group, "--video", "FILE",
         "Write the show, picture and sound, as a video: FILE.mp4 (H.264, AAC), FILE.mkv "
         "(H.264, FLAC) or FILE.webm (VP9, Opus); or the picture alone, no sound, as FILE.gif "
         "(the 16 colours exactly, looping)"},
        options.path);
    // A check answers with an empty string to accept and with the error's text to refuse.
    CommandLine::Check(video, [](const std::string& path) {
        return ContainerForPath(path) || IsGifPath(path)
                   ? std::string()
                   : "'" + path +
                         "' does not end in .mp4 (H.264, AAC), .mkv (H.264, FLAC), .webm (VP9, "
                         "Opus) or .gif (no sound)";
    });

    CLI::Option* size = line.AddValue(
        {group, "--video-size", "WxH",
         "With --video: the frame's size, both even (default: " +
             SizeText(VideoOptions().width, VideoOptions().height) + ", a GIF " +
             SizeText(kGifDefaultSize.width, kGifDefaultSize.height) +
             "); the picture keeps its shape within it, centred on black bars; 720x400 is the "
             "raster unscaled, its pixels stated 20:27 so that it plays at 4:3"},
        "WxH with both even, from " + std::to_string(kLeastWidth) + "x" +
            std::to_string(kLeastHeight) + " to " + std::to_string(kMostWidth) + "x" +
            std::to_string(kMostHeight),
        ValueKind::Text,
        [](const std::string& text) {
            // Read into locals, so that checking alone changes no option.
            int width = 0;
            int height = 0;
            return ParseVideoSize(text, width, height);
        },
        [&options](const std::string& text) {
            ParseVideoSize(text, options.width, options.height);
            options.size_given = true;
        });
    line.Needs(size, "--video");

    CLI::Option* aspect = line.AddChoice<PictureAspect>(
        {group, "--video-aspect", "RATIO",
         "With --video: the picture at 4:3 as a VGA monitor showed it (default) or 1:1, square "
         "pixels: the raster scaled by whole blocks where it can, without the stretch"},
        AspectChoices(), options.aspect);
    line.Needs(aspect, "--video");

    CLI::Option* quality = line.AddValue(
        {group, "--video-quality", "N|lossless",
         "With --video: its constant quality, lower is better: H.264 " +
             QualityScale(VideoContainer::Mp4) + ", VP9 " + QualityScale(VideoContainer::Webm) +
             "; or lossless: every pixel exact, in RGB"},
        "a whole number or lossless", ValueKind::Text,
        [](const std::string& text) { return text == kLossless || ReadQuality(text); },
        [&options](const std::string& text) {
            // Both fields are set each time: "lossless" gives true and an unset quality, "23"
            // gives false and 23.
            options.lossless = text == kLossless;
            options.quality = ReadQuality(text);
        });
    line.Needs(quality, "--video");

    CLI::Option* max_size = line.AddValue(
        {group, "--video-max-size", "SIZE",
         "With --video: a file of at most SIZE bytes (8M, 25M, 1.5G: K, M and G in powers of "
         "1000), with the best look that fits: headless, the size shared among the video's "
         "stretches by their complexity, and a smaller picture (1080x810, 720x540) where the "
         "clip's complexity leaves too little room for a sharper one; watched, one rate from "
         "the clip's length; a GIF, measured at the end, with fewer pictures a second (every "
         "2nd frame to every 5th) and then a smaller picture (640x480, 480x360)"},
        "a size such as 8M, 25M or 1.5G", ValueKind::Text,
        [](const std::string& text) { return ParseByteSize(text).has_value(); },
        [&options](const std::string& text) {
            // The text is kept as typed for the error message in PlanVideoSize.
            options.max_size_text = text;
            options.max_bytes = ParseByteSize(text);
        });
    line.Needs(max_size, "--video");
    // The size chooses the rate, and so the quality.
    line.DoesNotGoWith(max_size, "--video-quality");
    // The GIF keeps the palette's 16 colours exactly, which the tube's shades
    // of light would not.
    line.CheckNamed("--crt", [video](const std::string&) {
        // The count comes first, as back() needs at least one result.
        return video->count() != 0 && IsGifPath(video->results().back())
                   ? std::string("does not apply to a GIF, whose 16 colours are always exact")
                   : std::string();
    });
    // The range is the encoder's, which the file's name chooses.
    CommandLine::Check(quality, [video](const std::string& text) {
        // Asked before the number is looked at, so that "lossless" is refused for a GIF too;
        // further down it would pass as no number.
        if (video->count() != 0 && IsGifPath(video->results().back())) {
            return std::string("does not apply to a GIF, whose colours are always exact");
        }
        const std::optional<int> value = ReadQuality(text);
        const std::optional<VideoContainer> container =
            video->count() == 0 ? std::nullopt : ContainerForPath(video->results().back());
        // With no number there is no range to test, and with no container no way to choose one.
        if (!value || !container) {
            return std::string();
        }
        const QualityRange range = QualityRangeFor(*container);
        // Both ends count as inside: for an .mp4, 51 passes and 52 is answered with "52 is outside
        // 0..51 for this H.264 video".
        if (*value >= range.best && *value <= range.worst) {
            return std::string();
        }
        return std::to_string(*value) + " is outside " + std::to_string(range.best) + ".." +
               std::to_string(range.worst) + " for this " +
               (*container == VideoContainer::Webm ? "VP9" : "H.264") + " video";
    });
}

std::optional<SizeBudget> PlanVideoSize(const VideoOptions& options, uint64_t frames,
                                        std::string& why)
{
    // Cleared first, so that text left from an earlier call is not taken for an error when there
    // is nothing to plan.
    why.clear();
    const std::optional<VideoContainer> container = ContainerForPath(options.path);
    if (!options.max_bytes || !container) {
        return std::nullopt;
    }
    // The show runs at 50 frames a second.
    const double seconds = static_cast<double>(frames) / 50;
    // Stays unset unless the user named a size, which leaves the picture to the planner; a named
    // size is passed on with a rate of 0.
    std::optional<SizeBudget> fixed;
    if (options.size_given) {
        fixed = SizeBudget{options.width, options.height, 0};
    }
    uint64_t least = 0;
    std::optional<SizeBudget> plan =
        PlanVideoForSize(*container, *options.max_bytes, seconds, fixed, least);
    if (!plan) {
        // Part seconds are cut off, and seconds below ten get a leading zero: 3270 frames are 65.4
        // seconds, shown as "1:05". Minutes run on past 59, so an hour reads "60:00".
        const auto whole = static_cast<uint64_t>(seconds);
        why = options.max_size_text + " cannot hold the " + std::to_string(whole / 60) + ":" +
              (whole % 60 < 10 ? "0" : "") + std::to_string(whole % 60) +
              " of this video, even at " +
              (fixed ? SizeText(fixed->width, fixed->height) : std::string("720x540")) +
              ": it takes at least " + ByteSizeText(least, true);
    }
    return plan;
}

} // namespace textdemo
