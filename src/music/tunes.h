#pragma once

// The show's two tunes, one frequency in Hz per row.

#include <array>
#include <cstdint>

namespace textdemo {

inline constexpr int16_t kTuneARows = 128;
inline constexpr int16_t kTuneBRows = 96;

// A row of 1 starts no new note: whatever sounds goes on sounding. The
// sequencer transposes every other value by a factor of 2 or 3.
extern const std::array<int32_t, kTuneARows> TuneA;

// Played as stored; a row of 0 is a rest.
extern const std::array<int32_t, kTuneBRows> TuneB;

} // namespace textdemo
