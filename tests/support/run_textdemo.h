#pragma once

// The real program as a user runs it from a shell: no input, its output
// dropped, what it says on stderr kept.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/files.h"

namespace textdemo::testing {

struct ProcessResult {
    int status; // -1 when a signal ended it
    std::string errors;
};

// `prefix` runs in the shell before the program (limits, traps).
inline ProcessResult RunTextdemo(const std::string& arguments, const std::string& prefix = "")
{
    const std::string errors_path = TempPath(".err");
    const std::string command = prefix + "'" + TEXTDEMO_BINARY + "' " + arguments +
                                " </dev/null >/dev/null 2>'" + errors_path + "'";
    const int raw = std::system(("bash -c \"" + command + "\"").c_str());
    const std::vector<uint8_t> errors = ReadBytes(errors_path);
    std::remove(errors_path.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(errors.begin(), errors.end())};
}

} // namespace textdemo::testing
