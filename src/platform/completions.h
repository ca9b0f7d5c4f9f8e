#pragma once

// The shells' completions of the command line, written from its table, so
// that they offer exactly what --help lists: the option names, the values of
// the options that take one of a set, and file names where a file is taken.

#include <cstdint>
#include <string>

#include "platform/command_line.h"

namespace textdemo {

enum class Shell : uint8_t { Bash, Zsh, Fish };

// The script that the shell loads from its completions folder.
std::string CompletionScript(const CommandLine& line, Shell shell);

} // namespace textdemo
