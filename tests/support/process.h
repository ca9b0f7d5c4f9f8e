#pragma once

// Other programs run from the tests as a user runs them from a shell: a
// script, with what it writes on standard output and standard error kept,
// for runs of the program behind pipes, redirections and limits. A program
// left running while the test goes on is a Child (support/child.h).

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "support/files.h"

namespace textdemo::testing {

struct ShellResult {
    int status; // -1 when a signal ended it
    std::string out;
    std::string err;
};

// `text` as one word for the shell, whatever it holds.
inline std::string Quoted(const std::string& text)
{
    std::string quoted(1, '\'');
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

// The program's path quoted for the shell.
inline std::string Program()
{
    return Quoted(TEXTDEMO_BINARY);
}

// Runs `script` with bash, standard input from /dev/null. Its output goes to
// files, not pipes: a program that asks what its standard output is sees a
// regular file, as it does when a user redirects it, and nothing it writes
// can fill a pipe that nobody reads.
inline ShellResult RunShell(const std::string& script)
{
    const std::string base = TempPath("script.sh");
    {
        std::ofstream(base) << script << "\n";
    }
    const std::string command = "bash " + Quoted(base) + " </dev/null >" + Quoted(base + ".out") +
                                " 2>" + Quoted(base + ".err");
    const int raw = std::system(command.c_str());
    ShellResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(base + ".out"),
                       ReadText(base + ".err")};
    for (const char* ending : {"", ".out", ".err"}) {
        std::remove((base + ending).c_str());
    }
    return result;
}

// The real program with these arguments, its output dropped and what it says
// on stderr kept; `prefix` runs in the shell before it (limits, traps).
inline ShellResult RunTextdemo(const std::string& arguments, const std::string& prefix = "")
{
    return RunShell(prefix + Program() + " " + arguments + " >/dev/null");
}

// A user and group id of this test process's own, which no account has:
// a limit of tasks counts every process of the user's, and tests run side
// by side as one user would count each other's.
inline unsigned IdOfItsOwn()
{
    return 3'000'000u + static_cast<unsigned>(getpid()) % 1'000'000u;
}

// What runs a command as that user (the caller must be root).
inline std::string AsUserOfItsOwn()
{
    const std::string id = std::to_string(IdOfItsOwn());
    return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups ";
}

// Whether the program starts as that user, as the tests start it there:
// root may run it from a folder the user cannot reach (a clone in a 0700
// home) until the limit's own exec drops what root could.
inline bool RunsAsUserOfItsOwn()
{
    return geteuid() == 0 &&
           RunShell(AsUserOfItsOwn() + "prlimit --nproc=1000 " + Program() + " --version").status ==
               0;
}

// Why a test of a limit of threads, run by a user of its own, cannot run
// here; empty when it can.
inline std::string WhyNoThreadLimitTest()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "the sanitizers' own threads count against the limit";
#else
    return RunsAsUserOfItsOwn() ? "" : "needs root, and the program where another user can run it";
#endif
}

// Whether the shell finds `program`.
inline bool OnPath(const std::string& program)
{
    return RunShell("command -v " + Quoted(program)).status == 0;
}

} // namespace textdemo::testing
