#include "platform/setup/program_options.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/clip.h"
#include "platform/completions.h"
#include "platform/video/gif_fit.h"
#include "platform/video/gif_sink.h"

namespace textdemo {

namespace {

constexpr const char* kDescription =
    "textdemo: a text-mode demo of 16 scenes in 80x25 colour text, with a square-wave tune.\n"
    "Any key ends the show.";

// The order of --help and the completions, heading by heading; the headings
// come in the order of their first options.
const std::vector<std::string> kListed = {
    // The show
    "--headless", "--delay", "--seed", "--font", "--list-scenes", "--clip",
    // In the terminal
    "--colors", "--ice", "--record",
    // In a window
    "--window", "--aspect", "--fullscreen", "--crt",
    // Sound
    "--audio", "--volume", "--wav",
    // Snapshots
    "--snapshot", "--snapshot-aspect",
    // Video
    "--video", "--video-size", "--video-aspect", "--video-quality", "--video-max-size",
    // The web page
    "--html",
    // Testing
    "--frames", "--speaker-log", "--key-at-frame"};

} // namespace

std::vector<OptionDeclaration> ProgramOptionDeclarations()
{
    return {
        [](CommandLine& line, PlatformOptions& options) { AddShowOptions(line, options.show); },
        [](CommandLine& line, PlatformOptions& options) {
            AddHeadlessOptions(line, options.headless);
        },
        [](CommandLine& line, PlatformOptions& options) {
            AddPictureOptions(line, options.picture);
        },
        [](CommandLine& line, PlatformOptions& options) {
            AddTerminalOptions(line, options.terminal);
        },
        [](CommandLine& line, PlatformOptions& options) { AddWindowOptions(line, options.window); },
        [](CommandLine& line, PlatformOptions& options) { AddAudioOptions(line, options.audio); },
        [](CommandLine& line, PlatformOptions& options) {
            AddSnapshotOptions(line, options.snapshots);
        },
        [](CommandLine& line, PlatformOptions& options) {
            AddVideoOptions(line, options.video);
            // Whether the size can hold the video needs the clip's length,
            // which the show's options give.
            // The options declared before it have their values by now; its
            // own is given to the check before it is kept.
            line.CheckNamed("--video-max-size", [&options](const std::string& text) {
                VideoOptions video = options.video;
                video.max_size_text = text;
                video.max_bytes = ParseByteSize(text);
                std::string why;
                PlanVideoSize(video, CapturedFrames(options), why);
                if (why.empty() && IsGifPath(video.path)) {
                    why = RefuseGifSize(video, CapturedFrames(options));
                }
                return why;
            });
        },
        [](CommandLine& line, PlatformOptions& options) { AddPageOptions(line, options.page); },
        [](CommandLine& line, PlatformOptions& options) { AddDumpOptions(line, options.dumps); },
    };
}

void AddProgramOptions(CommandLine& line, PlatformOptions& options,
                       const std::vector<OptionDeclaration>& declarations)
{
    for (const OptionDeclaration& declare : declarations) {
        declare(line, options);
    }
    line.ListInOrder(kListed);
}

// The program's options go in first, then the hidden one, then the parse; a script is printed only
// after the parse has succeeded.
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
    // Stays unset unless the option is given, which is how the code below tells a request for a
    // script from an ordinary run.
    line.AddChoice({kHiddenGroup, "--completions", "SHELL", ""}, shells, shell);
    // Anything but kGoOn is already the exit status, so it is passed on before `shell` is looked
    // at.
    if (int status = line.Parse(argc, argv); status != kGoOn) {
        return status;
    }
    if (shell) {
        // Cleared so that an error number found afterwards comes from making or printing the
        // script, not from something earlier.
        errno = 0;
        std::fputs(CompletionScript(line, *shell).c_str(), stdout);
        return PrintedToStandardOutput(0);
    }
    return kGoOn;
}

} // namespace textdemo
