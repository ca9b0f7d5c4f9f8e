#pragma once

// The emulated text-mode machine that every backend shows: the 4000 bytes of
// colour text video memory, the hardware cursor, and the DOS console that
// writes into the same memory.

#include <cstdint>
#include <string_view>

#include "platform/text_mode.h"

namespace textdemo {

inline constexpr uint8_t kConsoleAttribute = 7;

extern TextScreen Machine;

// The screen as the console leaves it at start-up: blank in attribute 7,
// cursor visible at the top left.
void ResetMachine();

// DOS console output: a character at the cursor in attribute 7; CR, LF and
// backspace move the cursor; past column 80 the text wraps, past row 25 the
// screen scrolls up.
void ConsolePutChar(TextScreen& console, uint8_t c);
void ConsolePutText(TextScreen& console, std::string_view text);
// The same on the machine's own console.
void ConsolePutChar(uint8_t c);
void ConsolePutText(std::string_view text);
void ConsoleClearScreen();
// Cursor moves outside the screen are ignored, as DOS does.
void ConsoleMoveCursor(int16_t column, int16_t row);

inline uint8_t VideoChar(const TextScreen& screen, int16_t column, int16_t row)
{
    return screen.video[static_cast<std::size_t>((row - 1) * kColumns + (column - 1)) * 2];
}

inline uint8_t VideoAttribute(const TextScreen& screen, int16_t column, int16_t row)
{
    return screen.video[static_cast<std::size_t>((row - 1) * kColumns + (column - 1)) * 2 + 1];
}

} // namespace textdemo
