#pragma once

// A shell script run as a user types it, with what it writes on standard
// output and standard error kept: for runs of the program behind pipes,
// redirections and limits.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/audio/audio_analysis.h"

namespace textdemo::testing {

struct ShellResult {
    int status; // -1 when a signal ended it
    std::string out;
    std::string err;
};

// The program's path quoted for the shell.
inline std::string Program()
{
    return std::string("'") + TEXTDEMO_BINARY + "'";
}

// Runs `script` with bash, standard input from /dev/null.
inline ShellResult RunShell(const std::string& script)
{
    const std::string base = UniqueTempPath(".sh");
    {
        std::ofstream(base) << script << "\n";
    }
    const std::string command =
        "bash '" + base + "' </dev/null >'" + base + ".out' 2>'" + base + ".err'";
    const int raw = std::system(command.c_str());
    const std::vector<uint8_t> out = ReadBytes(base + ".out");
    const std::vector<uint8_t> err = ReadBytes(base + ".err");
    for (const char* ending : {"", ".out", ".err"}) {
        std::remove((base + ending).c_str());
    }
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(out.begin(), out.end()),
            std::string(err.begin(), err.end())};
}

// A fresh, empty folder for one test, removed by its owner.
inline std::filesystem::path EmptyFolder(const std::string& ending)
{
    const std::filesystem::path dir = UniqueTempPath(ending);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace textdemo::testing
