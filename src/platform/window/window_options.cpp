#include "platform/window/window_options.h"

#include "platform/command_line.h"
#include "platform/raster/picture_options.h"

namespace textdemo {

void AddWindowOptions(CommandLine& line, WindowOptions& options)
{
    const std::string group = "In a window";
    CLI::Option* window =
        line.AddFlag({group, "--window", "",
                      "Show the screen in a window of its own, pixel for pixel as the VGA drew it"},
                     options.on);
    // The window is the screen: the headless machine has none, and the
    // recording is of what a terminal is sent.
    line.DoesNotGoWith(window, "--headless");
    line.DoesNotGoWith(window, "--record");
    CLI::Option* aspect = line.AddChoice<PictureAspect>(
        {group, "--aspect", "RATIO",
         "With --window: the picture at 4:3 as a VGA monitor showed it (default) or 1:1, "
         "square pixels"},
        AspectChoices(), options.aspect);
    line.Needs(aspect, "--window");
    CLI::Option* fullscreen = line.AddFlag(
        {group, "--fullscreen", "", "With --window: start full screen (Alt+Enter or F11 toggles)"},
        options.fullscreen);
    line.Needs(fullscreen, "--window");
}

} // namespace textdemo
