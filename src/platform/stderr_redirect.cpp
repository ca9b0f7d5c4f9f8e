/*
 * Swaps the stderr descriptor for another and back, with an open real_ marking that a redirection
 * is in force.
 */
#include "platform/stderr_redirect.h"

#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace textdemo {

bool StderrRedirect::To(int target)
{
    if (real_.IsOpen() || target < 0) {
        return false;
    }
    std::fflush(stderr);
    UniqueFd real(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!real.IsOpen() || dup2(target, STDERR_FILENO) < 0) {
        return false;
    }
    real_ = std::move(real);
    return true;
}

void StderrRedirect::Restore()
{
    if (!real_.IsOpen()) {
        return;
    }
    // Text still buffered was meant for the target, so it goes out before the descriptor changes.
    std::fflush(stderr);
    dup2(real_.Get(), STDERR_FILENO);
    real_.Reset();
}

} // namespace textdemo
