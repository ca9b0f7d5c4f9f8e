#pragma once

// Every thread the program starts besides the main one.

#include <csignal>
#include <thread>
#include <utility>

#include <pthread.h>

namespace textdemo {

// Starts `run` on a thread of its own with every signal blocked, so that the
// main thread alone takes them: its handlers note what arrived and wake its
// waits. The caller's mask is left as it was.
template <typename Run> std::thread SpawnThread(Run&& run)
{
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread thread(std::forward<Run>(run));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
}

} // namespace textdemo
