#pragma once

// Points stderr at another file for a while, keeping the real one to put
// back: to hold what is written while the terminal shows the picture, or to
// quieten a library that talks on stderr.

#include "platform/file_descriptor.h"

namespace textdemo {

class StderrRedirect {
  public:
    StderrRedirect() = default;
    StderrRedirect(const StderrRedirect&) = delete;
    StderrRedirect& operator=(const StderrRedirect&) = delete;
    ~StderrRedirect() { Restore(); }

    // Points stderr at `target`, after what stdio holds for it is written.
    // False, and nothing changed, if it cannot.
    bool To(int target);
    // The real stderr again. Safe to call more than once.
    void Restore();

    bool Active() const { return real_.IsOpen(); }
    // The real stderr while redirected, -1 otherwise.
    int RealFd() const { return real_.Get(); }

  private:
    UniqueFd real_;
};

} // namespace textdemo
