#pragma once

// The screens of a run that is not headless.

#include <memory>

#include "platform/backend.h"
#include "platform/options.h"

namespace textdemo {

// The user's terminal when standard output is one. When it is not, and a
// recording is asked for, a screen that shows nothing (the recording is all
// there is to see: keys still come from the controlling terminal, the delay
// from standard input). Otherwise none, after a line on stderr.
std::unique_ptr<Screen> MakeTerminalScreen(const PlatformOptions& options);

} // namespace textdemo
