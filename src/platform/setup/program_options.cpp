#include "platform/setup/program_options.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/audio/audio_options.h"
#include "platform/clip.h"
#include "platform/completions.h"
#include "platform/delay_entry.h"
#include "platform/scene_list.h"
#include "platform/snapshot/snapshot_options.h"
#include "platform/terminal/terminal_options.h"
#include "platform/video/video_options.h"
#include "platform/web/page_options.h"
#include "platform/window/window_options.h"

namespace textdemo {

namespace {

// The pace the show was made for, at which --list-scenes gives the scenes'
// times.
constexpr int32_t kListedDelayValue = 200;

constexpr const char* kDescription =
    "textdemo: a text-mode demo of 16 scenes in 80x25 colour text, with a square-wave tune.\n"
    "Any key ends the show.";

void AddShowOptions(CommandLine& line, PlatformOptions& options)
{
    const std::string group = "The show";
    line.AddFlag({group, "--headless", "",
                  "Run on the headless machine: a virtual clock, nothing shown or heard"},
                 options.headless);
    line.AddValue(
        {group, "--delay", "N",
         "Enter N at the delay prompt as if typed (default: read the console)"},
        "a 32-bit whole number", ValueKind::Text,
        [](const std::string& value) { return ParseDelayEntry(value).kind == EntryKind::Number; },
        [&options](const std::string& value) { options.delay_entry = value; });
    line.AddWholeNumber({group, "--seed", "N",
                         "Seed the random source with N, 0-4294967295, instead of the time of day"},
                        0, UINT32_MAX,
                        [&options](int64_t seed) { options.seed = static_cast<uint32_t>(seed); });
    line.AddFile({group, "--font", "FILE",
                  "Draw the pictures (window, snapshots, video, page) with this PSF font "
                  "(default: /usr/share/consolefonts/default8x16.psf.gz)"},
                 options.font_path);
    line.AddAnswerFlag({group, "--list-scenes", "",
                        "Print the show's scenes, each with its name, frames and times at "
                        "--delay 200, and exit"},
                       [&options] {
                           return SceneListing(options.scene_names, options.scene_frames,
                                               kListedDelayValue);
                       });
}

void AddClipOption(CommandLine& line, PlatformOptions& options)
{
    const std::string group = "The show";
    std::string by = "by its number N";
    if (!options.scene_frames.empty()) {
        by += " (1-" + std::to_string(options.scene_frames.size()) + ")";
    }
    by += " or its NAME (";
    for (const std::string& name : options.scene_names) {
        by += name + (&name == &options.scene_names.back() ? "; " : ", ");
    }
    by += "see --list-scenes)";
    CLI::Option* clip = line.AddValue(
        {group, "--clip", "FIRST-LAST|scene:N|scene:NAME",
         "Play or capture only show frames FIRST to LAST (counted from 1, as --frames and "
         "--snapshot count them), or one scene, " +
             by +
             ": what is watched, and what --video, --html, --record and --wav keep, picture and "
             "sound together, the sound from the tune's state at FIRST; the show still runs "
             "from its start, unseen up to FIRST when watched, and a watched clip ends after "
             "LAST"},
        "FIRST-LAST, scene:N or scene:NAME", ValueKind::Text,
        // Checked below, where the message can say what is wrong with it.
        [](const std::string&) { return true; },
        [&options](const std::string& text) {
            std::string problem;
            options.clip = ParseClip(text, options.scene_frames, options.scene_names,
                                     options.show_frames, problem);
        });
    std::vector<std::string> scenes;
    for (std::size_t k = 1; k <= options.scene_frames.size(); ++k) {
        scenes.push_back("scene:" + std::to_string(k));
    }
    for (const std::string& name : options.scene_names) {
        scenes.push_back("scene:" + name);
    }
    line.Offer(clip, scenes);
    // The bounds, once every argument is read.
    CommandLine::Check(clip, [&options](const std::string& text) {
        std::string problem;
        ParseClip(text, options.scene_frames, options.scene_names, options.show_frames, problem);
        return problem;
    });
}

void AddTestingOptions(CommandLine& line, PlatformOptions& options)
{
    const std::string group = "Testing";
    line.AddFile({group, "--frames", "FILE",
                  "Write the 4000 bytes of video memory of every frame to FILE, one after "
                  "another (FILE is replaced)"},
                 options.frames_path);
    line.AddFile({group, "--speaker-log", "FILE",
                  "Write the speaker's frequency in Hz (0: silent) at the end of every frame"},
                 options.speaker_log_path);
    CLI::Option* key =
        line.AddWholeNumber({group, "--key-at-frame", "N",
                             "With --headless: a key is pressed before the key poll of frame N"},
                            1, UINT32_MAX, [&options](int64_t frame) {
                                options.key_at_frame = static_cast<uint32_t>(frame);
                            });
    line.Needs(key, "--headless");
}

} // namespace

void AddProgramOptions(CommandLine& line, PlatformOptions& options)
{
    AddShowOptions(line, options);
    AddClipOption(line, options);
    AddTerminalOptions(line, options);
    AddWindowOptions(line, options);
    AddAudioOptions(line, options);
    AddSnapshotOptions(line, options);
    AddVideoOptions(line, options);
    AddPageOptions(line, options);
    AddTestingOptions(line, options);
}

int ParseCommandLine(int argc, const char* const* argv, PlatformOptions& options)
{
    CommandLine line(kDescription, TEXTDEMO_VERSION);
    AddProgramOptions(line, options);
    // Hidden: what the build installs for the shells, not a user's option.
    std::optional<Shell> shell;
    const std::vector<std::pair<std::string, std::optional<Shell>>> shells = {
        {"bash", Shell::Bash},
        { "zsh",  Shell::Zsh},
        {"fish", Shell::Fish},
    };
    line.AddChoice({kHiddenGroup, "--completions", "SHELL", ""}, shells, shell);
    if (int status = line.Parse(argc, argv); status != kGoOn) {
        return status;
    }
    if (shell) {
        errno = 0;
        std::fputs(CompletionScript(line, *shell).c_str(), stdout);
        return PrintedToStandardOutput(0);
    }
    return kGoOn;
}

} // namespace textdemo
