#pragma once

// The arithmetic of the machine's services that every platform shares, so
// that a run gives the same show on each: the BIOS tick count from the time
// of day, and the random source's draws.

#include <cstdint>
#include <random>

namespace textdemo {

// Ticks since midnight at 1193182 / 65536 Hz; the product stays below 2^57.
inline uint32_t BiosTicksAt(uint64_t time_of_day_us)
{
    return static_cast<uint32_t>(time_of_day_us * 1'193'182 / (uint64_t{65'536} * 1'000'000));
}

// A uniform integer in 0..n-1 (0 for n <= 1). Rejection keeps every value
// equally likely and the sequence the same for a seed on every standard
// library.
inline int32_t DrawBelow(std::mt19937& random, int32_t n)
{
    if (n <= 1) {
        return 0;
    }
    const uint32_t range = static_cast<uint32_t>(n);
    const uint32_t limit = UINT32_MAX - (UINT32_MAX % range + 1) % range;
    uint32_t draw = 0;
    do {
        draw = static_cast<uint32_t>(random());
    } while (draw > limit);
    return static_cast<int32_t>(draw % range);
}

} // namespace textdemo
