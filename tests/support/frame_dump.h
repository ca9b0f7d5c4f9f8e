#pragma once

// Waiting on a running program's frame dump: every frame that gets past its
// key poll is flushed to it within a few milliseconds, so its length says how
// far the show has gone.

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace textdemo::testing {

// The frames the dump at `path` holds so far; 0 if there is none yet.
inline std::size_t DumpedFrames(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) / kVideoBytes
                                          : 0;
}

// Waits until the dump holds `frames` frames; false if it does not within
// the timeout.
inline bool WaitForFrames(const std::string& path, std::size_t frames,
                          std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (DumpedFrames(path) < frames) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace textdemo::testing
