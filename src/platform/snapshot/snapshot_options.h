#pragma once

// The snapshots' options: which frames to write as PNGs, and their shape.

#include "platform/command_line.h"
#include "platform/options.h"

namespace textdemo {

void AddSnapshotOptions(CommandLine& line, PlatformOptions& options);

} // namespace textdemo
