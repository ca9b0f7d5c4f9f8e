#include "platform/window/window_options.h"

namespace textdemo {

void AddWindowOptions(CommandLine& line, PlatformOptions& options)
{
    const std::string group = "In a window";
    CLI::Option* window =
        line.AddFlag({group, "--window", "",
                      "Show the screen in a window of its own, pixel for pixel as the VGA drew it"},
                     options.window);
    // The window is the screen: the headless machine has none, and the
    // recording is of what a terminal is sent.
    line.DoesNotGoWith(window, "--headless");
    line.DoesNotGoWith(window, "--record");
    CLI::Option* aspect = line.AddChoice<PictureAspect>(
        {
            group, "--aspect", "RATIO",
            "With --window: the picture at 4:3 as a VGA monitor showed it (default) or 1:1, "
            "square pixels"
    },
        {
            {"1:1", PictureAspect::Square},
            {"4:3", PictureAspect::FourThree},
        },
        options.window_aspect);
    line.Needs(aspect, "--window");
    CLI::Option* fullscreen = line.AddFlag(
        {group, "--fullscreen", "", "With --window: start full screen (Alt+Enter or F11 toggles)"},
        options.fullscreen);
    line.Needs(fullscreen, "--window");
    // The value is optional: "--crt" alone is the flat tube. The program
    // takes no other words, so a word after it that is not an option is its.
    CLI::Option* crt = line.AddChoice<std::optional<CrtShape>>(
        {
            group, "--crt", "[flat|curved]",
            "The window's picture, the snapshots and the video (not a GIF) as a monitor's tube "
            "drew them: lines of light, a phosphor grille and a glow, on a flat face (default) or "
            "a curved one; F10 in the window toggles it"
    },
        {
            {"flat", CrtShape::Flat},
            {"curved", CrtShape::Curved},
        },
        options.crt);
    crt->expected(0, 1)->default_str("flat");
    // The video's options add that a GIF does not take it.
    CLI::App& app = line.App();
    CommandLine::Check(crt, [&app](const std::string&) {
        return app.get_option("--window")->count() == 0 &&
                       app.get_option("--snapshot")->count() == 0 &&
                       app.get_option("--video")->count() == 0
                   ? std::string("needs --window, --snapshot or --video")
                   : std::string();
    });
}

} // namespace textdemo
