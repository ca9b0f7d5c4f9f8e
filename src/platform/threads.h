#pragma once

// Threads of the program's own. Signals belong to the main thread: its
// handlers record them and wake its pipe, and its blocking points act on
// them. A signal that the kernel hands to another thread would interrupt no
// wait of the show's and could land in the middle of a library call, so every
// other thread starts with all of them blocked.

#include <thread>
#include <utility>

#include <signal.h>

namespace textdemo {

// Blocks every signal in the calling thread for as long as it lives, then
// puts back the mask it found.
class AllSignalsBlocked {
  public:
    AllSignalsBlocked();
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;
    ~AllSignalsBlocked();

  private:
    sigset_t saved_;
};

// Starts a thread running `function` with every signal blocked; the caller's
// mask is as it was when this returns, or throws.
template <typename Function> std::thread SpawnThread(Function&& function)
{
    // A new thread inherits its creator's mask at the moment it is made.
    const AllSignalsBlocked blocked;
    return std::thread(std::forward<Function>(function));
}

} // namespace textdemo
