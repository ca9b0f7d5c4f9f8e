#pragma once

// A shell script run as a user types it, with what it writes on standard
// output and standard error kept: for runs of the program behind pipes,
// redirections and limits.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/files.h"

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
    const std::string base = TempPath(".sh");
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

// The system's character device /dev/`name` (major, minor), by a name the
// tests may write through without risk to the system: where the test could
// replace the system's own node (as root), a node of its own in `dir`, so
// that a capture that wrongly replaced what it was given would replace only
// that; the system's own where the test cannot touch /dev. Unset when
// neither can be had.
inline std::optional<std::filesystem::path>
OwnDevice(const std::filesystem::path& dir, const std::string& name, unsigned major, unsigned minor)
{
    const std::filesystem::path system = "/dev/" + name;
    if (access("/dev", W_OK) != 0) {
        return std::filesystem::exists(system) ? std::optional(system) : std::nullopt;
    }
    const std::filesystem::path own = dir / name;
    if (mknod(own.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) {
        return std::nullopt;
    }
    return own;
}

// The standard output of whoever opens it, by a link of the test's own: the
// real /dev/stdout is never named, so a capture that wrongly replaced the
// name would replace only the link.
inline std::filesystem::path OwnStdout(const std::filesystem::path& dir)
{
    const std::filesystem::path link = dir / "stdout";
    std::filesystem::create_symlink("/proc/self/fd/1", link);
    return link;
}

} // namespace textdemo::testing
