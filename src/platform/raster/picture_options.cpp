#include "platform/raster/picture_options.h"

#include "platform/command_line.h"
#include "platform/raster/font.h"

namespace textdemo {

void AddPictureOptions(CommandLine& line, PictureOptions& options)
{
    line.AddFile({"The show", "--font", "FILE",
                  "Draw the pictures (window, snapshots, video, page) with this PSF font "
                  "(default: " +
                      std::string(kDefaultFontPath) + ")"},
                 options.font_path);
    line.AddFlag({"In the terminal", "--ice", "",
                  "Show attribute bit 7 as a bright background instead of blinking"},
                 options.ice);
    // The value is optional: "--crt" alone is the flat tube. The program
    // takes no other words, so a word after it that is not an option is its.
    CLI::Option* crt = line.AddChoice<std::optional<CrtShape>>(
        {
            "In a window", "--crt", "[flat|curved]",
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
    // Looked up as the line is checked, once every part has declared its own.
    CLI::App& app = line.App();
    CommandLine::Check(crt, [&app](const std::string&) {
        return app.get_option("--window")->count() == 0 &&
                       app.get_option("--snapshot")->count() == 0 &&
                       app.get_option("--video")->count() == 0
                   ? std::string("needs --window, --snapshot or --video")
                   : std::string();
    });
}

const std::vector<std::pair<std::string, PictureAspect>>& AspectChoices()
{
    static const std::vector<std::pair<std::string, PictureAspect>> choices = {
        {"1:1",    PictureAspect::Square},
        {"4:3", PictureAspect::FourThree},
    };
    return choices;
}

} // namespace textdemo
