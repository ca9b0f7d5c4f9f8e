#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace textdemo {

enum class EntryKind : uint8_t { Number, Blank, Invalid };

struct DelayEntry {
    EntryKind kind;
    int32_t value;
};

// What the run-time library prints for an entry that is not a number, and
// the exit status it ends the program with.
inline constexpr char kError106[] = "Runtime error 106: invalid numeric format";
inline constexpr int kInvalidEntryStatus = 106;

// A delay value never needs more than a few characters. Past this many bytes
// on one line the entry is invalid at once: readers of the prompt's line stop
// there and store nothing more of it.
inline constexpr std::size_t kLongestEntry = 4096;

// One line typed at the calibration prompt: a signed 32-bit decimal integer,
// with blanks allowed around it and an optional sign. A line longer than
// kLongestEntry is invalid, whatever it holds.
DelayEntry ParseDelayEntry(std::string_view line);

// Reads one line from a stream, without its line end (a carriage return
// before it is dropped too). Unset at the end of input, and as soon as the
// line passes kLongestEntry bytes: the rest of that line is left unread.
std::optional<std::string> ReadEntryLine(std::istream& in);

} // namespace textdemo
