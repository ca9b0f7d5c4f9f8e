#pragma once

// The program's command line: every part's options in one table, parsed
// into the options of the platform.

#include <functional>
#include <vector>

#include "platform/command_line.h"
#include "platform/options.h"

namespace textdemo {

// One part of the program declaring its options into its own part of
// `options`.
using OptionDeclaration = std::function<void(CommandLine& line, PlatformOptions& options)>;

// Every part's declarations. Their order matters to nothing: a line parses
// the same whatever order they run in, and --help and the completions list
// the options in the program's own order.
std::vector<OptionDeclaration> ProgramOptionDeclarations();

// The show's own options and those of every backend, declared in the order
// given, and the order in which --help lists them.
void AddProgramOptions(
    CommandLine& line, PlatformOptions& options,
    const std::vector<OptionDeclaration>& declarations = ProgramOptionDeclarations());

// Reads the command line into `options`. kGoOn, or the status to end with:
// 0 after --help, --version or --completions were printed, 1 when they could
// not be, kUsageError after a one-line message on stderr.
int ParseCommandLine(int argc, const char* const* argv, PlatformOptions& options);

} // namespace textdemo
