#pragma once

// The files a run's captures write, checked together before any is made.

#include <string>

#include "platform/options.h"

namespace textdemo {

// The usage error when two captures name one file (the same name once links
// and folders are resolved, or the same existing file), "" when none do.
// Only names are looked at: nothing is created.
std::string SharedOutputProblem(const PlatformOptions& options);

// False, after a message naming the first, when a capture other than a
// snapshot (which checks its own) cannot be made where it is asked for.
bool CheckCaptureOutputs(const PlatformOptions& options);

} // namespace textdemo
