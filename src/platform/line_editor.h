#pragma once

// Line editing at the console's prompt, whatever the keys are typed on: the
// terminal hands over the bytes it reads, the window the bytes its key and
// text events stand for. Printable characters come as UTF-8 and are kept as
// their code page 437 codes; Backspace, Enter, Ctrl-C and Ctrl-D act; arrow
// keys and other sequences are ignored. The line is echoed into the console.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text_mode.h"

namespace textdemo {

class LineEditor {
  public:
    // TooLong: more than kLongestEntry bytes came before the line's end.
    enum class Result : uint8_t { More, Done, Interrupt, EndOfInput, TooLong };

    explicit LineEditor(TextScreen& console) : console_(console) {}

    // Takes bytes from the front of `typed`, up to and including the line's
    // end; leaves an incomplete character or escape sequence for later.
    Result Feed(std::string& typed);
    const std::string& Line() const { return line_; }

  private:
    TextScreen& console_;
    std::string line_;
    // Every byte typed on the line so far, kept or not.
    std::size_t typed_bytes_ = 0;
};

// The bytes a terminal sends for the editing keys, for screens whose keys
// come as events.
inline constexpr char kTypedEnter = '\r';
inline constexpr char kTypedBackspace = 0x7F;
inline constexpr char kTypedInterrupt = 0x03;
inline constexpr char kTypedEndOfInput = 0x04;

} // namespace textdemo
