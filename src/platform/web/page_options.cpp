/*
 * Registers --html on the command line under a group of its own, tied to the path in the given
 * options.
 */
#include "platform/web/page_options.h"

#include "platform/command_line.h"

namespace textdemo {

void AddPageOptions(CommandLine& line, PageOptions& options)
{
    line.AddFile({"The web page", "--html", "FILE",
                  "Write a web page that plays what was shown, with its sound, to FILE (one "
                  "self-contained file)"},
                 options.path);
}

} // namespace textdemo
