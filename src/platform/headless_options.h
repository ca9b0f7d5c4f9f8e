#pragma once

// The headless machine's options: a virtual clock, nothing shown or heard,
// and the key a test presses.

#include <cstdint>
#include <optional>

namespace textdemo {

class CommandLine;

struct HeadlessOptions {
    bool on = false;
    // A key is waiting from the key poll of this frame on (counted from 1
    // over the whole show); 0 means no key is ever pressed.
    uint32_t key_at_frame = 0;
    // Where the virtual clock starts, in microseconds since local midnight;
    // unset: the real time of day.
    std::optional<uint64_t> start_time_of_day_us;
    friend bool operator==(const HeadlessOptions&, const HeadlessOptions&) = default;
};

// --headless and --key-at-frame.
void AddHeadlessOptions(CommandLine& line, HeadlessOptions& options);

} // namespace textdemo
