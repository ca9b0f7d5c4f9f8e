/*
 * Keeps the emulated screen as pairs of character and attribute bytes, with a cursor counted from
 * 1. Text goes through ConsolePutChar one byte at a time, which stores it at the cursor, wraps and
 * scrolls. The overloads without a screen act on the global Machine, as do clearing and moving the
 * cursor.
 */
#include "platform/machine.h"

#include <algorithm>
#include <cstring>

namespace textdemo {

TextScreen Machine;

namespace {

inline constexpr std::size_t kRowBytes = kColumns * 2;

void FillBlank(uint8_t* first, std::size_t cells)
{
    for (std::size_t i = 0; i < cells; ++i) {
        first[i * 2] = ' ';
        first[i * 2 + 1] = kConsoleAttribute;
    }
}

void LineFeed(TextScreen& console)
{
    if (console.cursor_row < kRows) {
        ++console.cursor_row;
        return;
    }
    // The ranges overlap, hence memmove. The top row is lost, the bottom one is blanked, and the
    // cursor stays on the last row.
    std::memmove(console.video.data(), console.video.data() + kRowBytes, kVideoBytes - kRowBytes);
    FillBlank(console.video.data() + kVideoBytes - kRowBytes, kColumns);
}

} // namespace

void ResetMachine()
{
    ConsoleClearScreen();
    Machine.cursor_visible = true;
}

void ConsoleClearScreen()
{
    FillBlank(Machine.video.data(), kColumns * kRows);
    Machine.cursor_column = 1;
    Machine.cursor_row = 1;
}

void ConsoleMoveCursor(int16_t column, int16_t row)
{
    if (column < 1 || column > kColumns || row < 1 || row > kRows) {
        return;
    }
    Machine.cursor_column = column;
    Machine.cursor_row = row;
}

void ConsolePutChar(TextScreen& console, uint8_t c)
{
    switch (c) {
    case '\r':
        console.cursor_column = 1;
        return;
    case '\n':
        LineFeed(console);
        return;
    case '\b':
        // Only moves, and stops at column 1; erasing takes "\b \b", as the line editor sends.
        console.cursor_column = std::max<int16_t>(1, console.cursor_column - 1);
        return;
    case '\a':
        return;
    default:
        break;
    }
    // Needs the cursor inside the screen. With 80 columns, column 1 of row 2 is byte 160.
    std::size_t offset =
        static_cast<std::size_t>((console.cursor_row - 1) * kColumns + console.cursor_column - 1) *
        2;
    console.video[offset] = c;
    console.video[offset + 1] = kConsoleAttribute;
    // Wraps at once, not at the next character, so filling the last cell of the bottom row already
    // scrolls.
    if (++console.cursor_column > kColumns) {
        console.cursor_column = 1;
        LineFeed(console);
    }
}

void ConsolePutText(TextScreen& console, std::string_view text)
{
    for (char c : text) {
        ConsolePutChar(console, static_cast<uint8_t>(c));
    }
}

void ConsolePutChar(uint8_t c)
{
    ConsolePutChar(Machine, c);
}

void ConsolePutText(std::string_view text)
{
    ConsolePutText(Machine, text);
}

} // namespace textdemo
