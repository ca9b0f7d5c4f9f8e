#pragma once

// The window's options: the window itself, its picture's shape and full
// screen.

#include "platform/command_line.h"
#include "platform/options.h"

namespace textdemo {

void AddWindowOptions(CommandLine& line, PlatformOptions& options);

} // namespace textdemo
