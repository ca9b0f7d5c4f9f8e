#pragma once

// The terminal's options: its colours, blinking and the recording of what it
// is sent.

#include "platform/command_line.h"
#include "platform/options.h"

namespace textdemo {

void AddTerminalOptions(CommandLine& line, PlatformOptions& options);

} // namespace textdemo
