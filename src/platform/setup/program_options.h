#pragma once

// The program's command line: every backend's options in one table, parsed
// into the options of the platform.

#include "platform/command_line.h"
#include "platform/options.h"

namespace textdemo {

// The show's own options and those of every backend, group by group, in the
// order --help lists them.
void AddProgramOptions(CommandLine& line, PlatformOptions& options);

// Reads the command line into `options`. kGoOn, or the status to end with:
// 0 after --help, --version or --completions were printed, 1 when they could
// not be, kUsageError after a one-line message on stderr.
int ParseCommandLine(int argc, const char* const* argv, PlatformOptions& options);

} // namespace textdemo
