/*
 * Replaces the calling thread's whole signal mask and later restores it, so guards must nest.
 */
#include "platform/threads.h"

#include <pthread.h>

namespace textdemo {

AllSignalsBlocked::AllSignalsBlocked()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved_);
}

AllSignalsBlocked::~AllSignalsBlocked()
{
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

} // namespace textdemo
