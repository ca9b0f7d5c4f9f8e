#pragma once

// The web page's option.

#include <string>

namespace textdemo {

class CommandLine;

struct PageOptions {
    // The self-contained web page that plays the run.
    std::string path;
    friend bool operator==(const PageOptions&, const PageOptions&) = default;
};

void AddPageOptions(CommandLine& line, PageOptions& options);

} // namespace textdemo
