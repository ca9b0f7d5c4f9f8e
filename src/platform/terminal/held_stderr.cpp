/*
 * Holds back what is written to standard error while it shares the screen's terminal, by
 * redirecting it to a file in memory, and copies it out on release.
 */
#include "platform/terminal/held_stderr.h"

#include <utility>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace textdemo {

namespace {

bool SameTerminal(int a, int b)
{
    struct stat sa {};
    struct stat sb {};
    // The device number is compared because separately opened descriptors can lead to one
    // terminal.
    return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
           sa.st_rdev == sb.st_rdev;
}

} // namespace

bool HeldStderr::Hold(int terminal_fd)
{
    if (held_.IsOpen() || !SameTerminal(STDERR_FILENO, terminal_fd)) {
        return false;
    }
    UniqueFd held(memfd_create("textdemo-stderr", MFD_CLOEXEC));
    if (!held.IsOpen() || !redirect_.To(held.Get())) {
        return false;
    }
    held_ = std::move(held);
    return true;
}

void HeldStderr::Release()
{
    if (!held_.IsOpen()) {
        return;
    }
    // Restored first, or the copy would go back into the file being read.
    redirect_.Restore();
    char bytes[4096];
    off_t at = 0;
    ssize_t count = 0;
    while ((count = pread(held_.Get(), bytes, sizeof bytes, at)) > 0) {
        WriteAll(STDERR_FILENO, bytes, static_cast<std::size_t>(count));
        at += count;
    }
    held_.Reset();
}

} // namespace textdemo
