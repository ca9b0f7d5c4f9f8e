#pragma once

// While the show holds the terminal, whatever the program writes to stderr (a
// capture's failure, a library's warning) would draw over the picture, or land
// on the alternate screen and vanish with it. It is kept in an unnamed file
// instead and printed once the terminal is given back.

#include "platform/file_descriptor.h"
#include "platform/stderr_redirect.h"

namespace textdemo {

class HeldStderr {
  public:
    HeldStderr() = default;
    HeldStderr(const HeldStderr&) = delete;
    HeldStderr& operator=(const HeldStderr&) = delete;
    ~HeldStderr() { Release(); }

    // Holds stderr if it is the terminal `terminal_fd` shows on. False (and
    // nothing changed) otherwise.
    bool Hold(int terminal_fd);
    // Puts stderr back and prints what it got meanwhile. Safe to call more
    // than once.
    void Release();

    // For a signal handler that must do the same: the file that holds it and
    // the real stderr; -1 when not held.
    int HeldFd() const { return held_.Get(); }
    int RealFd() const { return redirect_.RealFd(); }

  private:
    UniqueFd held_;
    StderrRedirect redirect_;
};

} // namespace textdemo
