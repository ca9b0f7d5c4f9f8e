#pragma once

// Runs the whole program in-process on a configured platform and returns its
// exit status.

#include "platform/options.h"

namespace textdemo::testing {

int RunProgram(const PlatformOptions& options);

// Headless options with a fixed clock and seed, and the delay typed as given.
PlatformOptions HeadlessOptions(const char* delay = "200");

} // namespace textdemo::testing
