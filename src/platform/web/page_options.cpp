/*
 * Registers the --html option, tying the file name given with it to options.html_path.
 */
#include "platform/web/page_options.h"

namespace textdemo {

void AddPageOptions(CommandLine& line, PlatformOptions& options)
{
    line.AddFile({"The web page", "--html", "FILE",
                  "Write a web page that plays what was shown, with its sound, to FILE (one "
                  "self-contained file)"},
                 options.html_path);
}

} // namespace textdemo
