#pragma once

// The show's scenes as the command line shows them: by number and name, with
// the frames each covers and when it plays.

#include <cstdint>
#include <span>
#include <string>

namespace textdemo {

// The table that --list-scenes prints: per scene its number, name, first and
// last frame (counted from 1, as the frame dump's records), and its start
// and length on the clock of a run at `delay_value`, from the show's first
// frame; then a line with the whole show's frames and length. `names` and
// `frames` are in the show's order, one of each per scene.
std::string SceneListing(std::span<const std::string> names, std::span<const uint32_t> frames,
                         int32_t delay_value);

// A stretch of the show as m:ss.ss.
std::string ShowTime(uint64_t ms);

} // namespace textdemo
