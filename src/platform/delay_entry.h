#pragma once

#include <cstdint>
#include <string_view>

namespace textdemo {

enum class EntryKind : uint8_t { Number, Blank, Invalid };

struct DelayEntry {
    EntryKind kind;
    int32_t value;
};

// One line typed at the calibration prompt: a signed 32-bit decimal integer,
// with blanks allowed around it and an optional sign.
DelayEntry ParseDelayEntry(std::string_view line);

} // namespace textdemo
