#pragma once

// Choosing the machine: which backends stand behind the platform interface
// for a run, from the command line's options.

#include "platform/options.h"

namespace textdemo {

// Picks the backends and opens the capture files. Returns 0, or the exit
// status to end with after a one-line message on stderr.
int ConfigurePlatform(const PlatformOptions& options);

} // namespace textdemo
