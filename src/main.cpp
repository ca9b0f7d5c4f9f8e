// textdemo: options -> platform set-up -> the show.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "driver/schedule.h"
#include "driver/show.h"
#include "platform/delay_entry.h"
#include "platform/options.h"
#include "platform/setup/setup.h"
#include "platform/snapshot/snapshot_sink.h"
#include "platform/video/video_options.h"

namespace {

using textdemo::PlatformOptions;

constexpr int kUsageError = 2;

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "textdemo: %s (see textdemo --help)\n", message.c_str());
    return kUsageError;
}

// Every option error in one style: the option, then what it takes.
int OptionError(const std::string& option, const std::string& problem)
{
    std::fprintf(stderr, "textdemo: %s: %s\n", option.c_str(), problem.c_str());
    return kUsageError;
}

int BadValue(const std::string& option, const std::string& value, const std::string& takes)
{
    return OptionError(option, "'" + value + "' is not " + takes);
}

// What each option's value must be, as its message says it.
const std::map<std::string, std::string>& Takes()
{
    static const std::map<std::string, std::string> takes = {
        {          "--delay",               "a 32-bit whole number"},
        {           "--seed", "a whole number from 0 to 4294967295"},
        {         "--frames",                         "a file name"},
        {    "--speaker-log",                         "a file name"},
        {         "--colors",     "one of auto, 16, 256, truecolor"},
        {         "--record",                         "a file name"},
        {          "--audio",                   "one of auto, none"},
        {         "--volume",        "a whole number from 0 to 100"},
        {            "--wav",                         "a file name"},
        {           "--font",                         "a file name"},
        {           "--html",                         "a file name"},
        {   "--key-at-frame", "a whole number from 1 to 4294967295"},
        {       "--snapshot", "N:FILE.png, N a frame number from 1"},
        {"--snapshot-aspect",                     "one of 1:1, 4:3"},
        {         "--aspect",                     "one of 1:1, 4:3"},
    };
    return takes;
}

// A whole number in min..max, written as digits with an optional sign.
bool ParseWhole(const std::string& text, int64_t min, int64_t max, int64_t& value)
{
    const char* first = text.data();
    if (!text.empty() && text.front() == '+') {
        ++first;
    }
    auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && first != end &&
           value >= min && value <= max;
}

// The parser's own errors, in the same style.
int ParseFailure(const CLI::ParseError& error, const CLI::App& app)
{
    std::string message = error.what();
    if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
        const std::string& extra = extras.front();
        if (extra.starts_with("-")) {
            return UsageError(extra.substr(0, extra.find('=')) + ": no such option");
        }
        return UsageError("'" + extra + "': the program takes no arguments");
    }
    // "--delay: 1 required N missing": an option given without its value.
    std::size_t colon = message.find(':');
    if (message.starts_with("--") && colon != std::string::npos &&
        message.find("missing") != std::string::npos) {
        std::string option = message.substr(0, colon);
        auto takes = Takes().find(option);
        return OptionError(
            option, "needs " + (takes != Takes().end() ? takes->second : std::string("a value")));
    }
    // "Could not convert: --seed = -1".
    std::size_t equals = message.find(" = ");
    std::size_t dashes = message.find("--");
    if (message.starts_with("Could not convert") && equals != std::string::npos &&
        dashes != std::string::npos && dashes < equals) {
        std::string option = message.substr(dashes, equals - dashes);
        auto takes = Takes().find(option);
        if (takes != Takes().end()) {
            return BadValue(option, message.substr(equals + 3), takes->second);
        }
    }
    return UsageError(message);
}

// The text asked for (--help, --version) reached standard output, or the
// run fails as a write to a full disk or a closed descriptor must. errno is
// cleared before the text is printed: a write that failed then says why.
int Printed(int status)
{
    int error = errno;
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed) {
        error = errno;
    }
    if (flushed && std::ferror(stdout) == 0) {
        return status;
    }
    std::fprintf(stderr, "textdemo: write error: %s\n", std::strerror(error != 0 ? error : EIO));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"textdemo: a text-mode demo of 16 scenes in 80x25 colour text, with a "
                 "square-wave tune.\nAny key ends the show.",
                 "textdemo"};
    app.set_version_flag("--version", std::string("textdemo ") + TEXTDEMO_VERSION);

    PlatformOptions options;
    std::string delay;
    std::string seed;
    app.add_flag("--headless", options.headless,
                 "Run on the headless machine: a virtual clock, nothing shown or heard");
    app.add_option("--delay", delay,
                   "Enter N at the delay prompt as if typed (default: read the console)")
        ->type_name("N");
    auto* seed_option =
        app.add_option("--seed", seed,
                       "Seed the random source with N, 0-4294967295, instead of the time of day")
            ->type_name("N");
    app.add_option("--frames", options.frames_path,
                   "Write the 4000 bytes of video memory of every frame to FILE, one after "
                   "another (FILE is replaced)")
        ->type_name("FILE");
    app.add_option("--speaker-log", options.speaker_log_path,
                   "Write the speaker's frequency in Hz (0: silent) at the end of every frame")
        ->type_name("FILE");
    const std::map<std::string, textdemo::ColourDepth> depths = {
        {     "auto",       textdemo::ColourDepth::Auto},
        {       "16",     textdemo::ColourDepth::Ansi16},
        {      "256", textdemo::ColourDepth::Palette256},
        {"truecolor", textdemo::ColourDepth::TrueColour},
    };
    std::string colours = "auto";
    app.add_option("--colors", colours,
                   "Colours to send the terminal: auto (from COLORTERM, TERM and terminfo), 16, "
                   "256 or truecolor")
        ->type_name("DEPTH");
    app.add_flag("--ice", options.ice,
                 "Show attribute bit 7 as a bright background instead of blinking");
    app.add_option("--record", options.record_path,
                   "Record what the terminal shows as an asciicast v2 file (with --headless: on "
                   "the virtual clock; without a terminal: unseen, on the real clock)")
        ->type_name("FILE.cast");
    std::string audio = "auto";
    app.add_option("--audio", audio,
                   "Sound: auto (an audio device when one opens) or none (default: auto)")
        ->type_name("MODE");
    std::string volume;
    app.add_option("--volume", volume, "Loudness of the audio device, 0-100 (default: 50)")
        ->type_name("N");
    app.add_option("--wav", options.wav_path,
                   "Write the speaker's sound to FILE as WAV (16-bit PCM, mono, 48 kHz)")
        ->type_name("FILE");
    app.add_option("--video", options.video_path,
                   "Write the show, picture and sound, as a video: FILE.mp4 (H.264, AAC), "
                   "FILE.mkv (H.264, FLAC) or FILE.webm (VP9, Opus)")
        ->type_name("FILE");
    std::string video_size = "1440x1080";
    app.add_option("--video-size", video_size,
                   "With --video: the picture's size, both even (default: 1440x1080; 720x400 "
                   "is the raster unscaled)")
        ->type_name("WxH");
    std::string video_quality;
    app.add_option("--video-quality", video_quality,
                   "With --video: its constant quality, lower is better: H.264 0-51 (default: "
                   "18), VP9 0-63 (default: 24); or lossless: every pixel exact, in RGB")
        ->type_name("N|lossless");
    app.add_option("--font", options.font_path,
                   "Draw the pictures (window, snapshots, video, page) with this PSF font "
                   "(default: /usr/share/consolefonts/default8x16.psf.gz)")
        ->type_name("FILE");
    app.add_option("--html", options.html_path,
                   "Write a web page that plays what was shown, with its sound, to FILE (one "
                   "self-contained file)")
        ->type_name("FILE");
    std::string key_at_frame;
    app.add_option("--key-at-frame", key_at_frame,
                   "With --headless: a key is pressed before the key poll of frame N (for tests)")
        ->type_name("N");
    std::vector<std::string> snapshots;
    app.add_option("--snapshot", snapshots,
                   "Write frame N (counted from 1, as the records of --frames) as a PNG of the "
                   "VGA screen; may be given more than once")
        ->type_name("N:FILE.png")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    const std::map<std::string, textdemo::PictureAspect> aspects = {
        {"1:1",    textdemo::PictureAspect::Square},
        {"4:3", textdemo::PictureAspect::FourThree},
    };
    std::string snapshot_aspect = "1:1";
    app.add_option("--snapshot-aspect", snapshot_aspect,
                   "Snapshots with square pixels at 720x400 (1:1, default) or as a 4:3 monitor "
                   "showed them, at 1440x1080 (4:3)")
        ->type_name("RATIO");
    app.add_flag("--window", options.window,
                 "Show the screen in a window of its own, pixel for pixel as the VGA drew it");
    std::string window_aspect = "4:3";
    app.add_option("--aspect", window_aspect,
                   "With --window: the picture at 4:3 as a VGA monitor showed it (default) or "
                   "1:1, square pixels")
        ->type_name("RATIO");
    app.add_flag("--fullscreen", options.fullscreen,
                 "With --window: start full screen (Alt+Enter or F11 toggles)");
    // The parser's messages are replaced by ours: it collects what it does
    // not know instead of failing on it.
    app.allow_extras();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        errno = 0;
        return Printed(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        errno = 0;
        return Printed(app.exit(e));
    } catch (const CLI::ParseError& e) {
        return ParseFailure(e, app);
    }
    if (!app.remaining().empty()) {
        return ParseFailure(CLI::ExtrasError(app.remaining()), app);
    }
    if (colours != "auto" && colours != "16" && colours != "256" && colours != "truecolor") {
        return BadValue("--colors", colours, Takes().at("--colors"));
    }
    if (audio != "auto" && audio != "none") {
        return BadValue("--audio", audio, Takes().at("--audio"));
    }
    if (app.count("--volume") != 0) {
        int64_t percent = 0;
        if (!ParseWhole(volume, 0, 100, percent)) {
            return BadValue("--volume", volume, Takes().at("--volume"));
        }
        options.volume_percent = static_cast<int>(percent);
    }
    if (app.count("--key-at-frame") != 0) {
        int64_t frame = 0;
        if (!ParseWhole(key_at_frame, 1, UINT32_MAX, frame)) {
            return BadValue("--key-at-frame", key_at_frame, Takes().at("--key-at-frame"));
        }
        if (!options.headless) {
            return OptionError("--key-at-frame", "needs --headless");
        }
        options.key_at_frame = static_cast<uint32_t>(frame);
    }
    if (app.count("--delay") != 0) {
        if (textdemo::ParseDelayEntry(delay).kind != textdemo::EntryKind::Number) {
            return BadValue("--delay", delay, Takes().at("--delay"));
        }
        options.delay_entry = delay;
    }
    options.colours = depths.at(colours);
    if (seed_option->count() != 0) {
        int64_t value = 0;
        if (!ParseWhole(seed, 0, UINT32_MAX, value)) {
            return BadValue("--seed", seed, Takes().at("--seed"));
        }
        options.seed = static_cast<uint32_t>(value);
    }
    for (const std::string& snapshot : snapshots) {
        std::optional<textdemo::SnapshotRequest> request = textdemo::ParseSnapshotRequest(snapshot);
        if (!request) {
            return BadValue("--snapshot", snapshot, Takes().at("--snapshot"));
        }
        options.snapshots.push_back(std::move(*request));
    }
    for (const auto& [option, value] : {
             std::pair<const char*, const std::string&>{"--snapshot-aspect", snapshot_aspect},
             std::pair<const char*, const std::string&>{         "--aspect",   window_aspect}
    }) {
        if (aspects.count(value) == 0) {
            return BadValue(option, value, Takes().at(option));
        }
    }
    options.snapshot_aspect = aspects.at(snapshot_aspect);
    options.window_aspect = aspects.at(window_aspect);
    for (const char* option : {"--aspect", "--fullscreen"}) {
        if (app.count(option) != 0 && !options.window) {
            return OptionError(option, "needs --window");
        }
    }
    if (options.window && options.headless) {
        return OptionError("--window", "does not go with --headless");
    }
    if (options.window && !options.record_path.empty()) {
        return OptionError("--window", "does not go with --record");
    }
    options.audio = audio == "none" ? textdemo::AudioMode::None : textdemo::AudioMode::Auto;
    for (const char* option : {"--video-size", "--video-quality"}) {
        if (app.count(option) != 0 && options.video_path.empty()) {
            return OptionError(option, "needs --video");
        }
    }
    if (!textdemo::ParseVideoSize(video_size, options.video_width, options.video_height)) {
        return BadValue("--video-size", video_size,
                        "WxH with both even, from 320x200 to 7680x4320");
    }
    if (video_quality == "lossless") {
        options.video_lossless = true;
    } else if (app.count("--video-quality") != 0) {
        int quality = 0;
        const char* end = video_quality.data() + video_quality.size();
        auto [after, error] = std::from_chars(video_quality.data(), end, quality);
        if (error != std::errc() || after != end) {
            return BadValue("--video-quality", video_quality, "a whole number or lossless");
        }
        options.video_quality = quality;
    }
    if (std::string problem = textdemo::VideoOptionsProblem(options); !problem.empty()) {
        std::fprintf(stderr, "textdemo: %s\n", problem.c_str());
        return kUsageError;
    }

    options.show_frames = textdemo::ShowFrameCount();
    if (int status = textdemo::ConfigurePlatform(options); status != 0) {
        return status;
    }
    try {
        textdemo::RunShow();
    } catch (const textdemo::ProgramExit& exit) {
        return exit.code;
    }
}
