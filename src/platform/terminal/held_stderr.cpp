#include "platform/terminal/held_stderr.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace textdemo {

namespace {

bool SameTerminal(int a, int b)
{
    struct stat sa {};
    struct stat sb {};
    return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
           sa.st_rdev == sb.st_rdev;
}

void WriteAll(int fd, const char* bytes, ssize_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, bytes, static_cast<std::size_t>(length));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes += written;
        length -= written;
    }
}

} // namespace

bool HeldStderr::Hold(int terminal_fd)
{
    if (held_ >= 0 || !SameTerminal(STDERR_FILENO, terminal_fd)) {
        return false;
    }
    int held = memfd_create("textdemo-stderr", MFD_CLOEXEC);
    if (held < 0) {
        return false;
    }
    std::fflush(stderr);
    int real = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (real < 0 || dup2(held, STDERR_FILENO) < 0) {
        if (real >= 0) {
            close(real);
        }
        close(held);
        return false;
    }
    held_ = held;
    real_ = real;
    return true;
}

void HeldStderr::Release()
{
    if (held_ < 0) {
        return;
    }
    std::fflush(stderr);
    dup2(real_, STDERR_FILENO);
    close(real_);
    char bytes[4096];
    off_t at = 0;
    ssize_t count = 0;
    while ((count = pread(held_, bytes, sizeof bytes, at)) > 0) {
        WriteAll(STDERR_FILENO, bytes, count);
        at += count;
    }
    close(held_);
    held_ = -1;
    real_ = -1;
}

} // namespace textdemo
