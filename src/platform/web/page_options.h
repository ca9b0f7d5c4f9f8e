#pragma once

// The web page's option.

#include "platform/command_line.h"
#include "platform/options.h"

namespace textdemo {

void AddPageOptions(CommandLine& line, PlatformOptions& options);

} // namespace textdemo
