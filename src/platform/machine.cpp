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

void LineFeed()
{
    if (Machine.cursor_row < kRows) {
        ++Machine.cursor_row;
        return;
    }
    std::memmove(Machine.video.data(), Machine.video.data() + kRowBytes, kVideoBytes - kRowBytes);
    FillBlank(Machine.video.data() + kVideoBytes - kRowBytes, kColumns);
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

void ConsolePutChar(uint8_t c)
{
    switch (c) {
    case '\r':
        Machine.cursor_column = 1;
        return;
    case '\n':
        LineFeed();
        return;
    case '\b':
        Machine.cursor_column = std::max<int16_t>(1, Machine.cursor_column - 1);
        return;
    case '\a':
        return;
    default:
        break;
    }
    std::size_t offset =
        static_cast<std::size_t>((Machine.cursor_row - 1) * kColumns + Machine.cursor_column - 1) *
        2;
    Machine.video[offset] = c;
    Machine.video[offset + 1] = kConsoleAttribute;
    if (++Machine.cursor_column > kColumns) {
        Machine.cursor_column = 1;
        LineFeed();
    }
}

void ConsolePutText(std::string_view text)
{
    for (char c : text) {
        ConsolePutChar(static_cast<uint8_t>(c));
    }
}

} // namespace textdemo
