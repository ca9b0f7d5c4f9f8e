#pragma once

// Where the 80x25 screen goes on a terminal of any size, and the line the
// terminal shows of its own when it is too small for the screen. Pure.

#include <cstdint>
#include <string>

#include "platform/text_mode.h"

namespace textdemo {

struct TerminalSize {
    int16_t columns = kColumns;
    int16_t rows = kRows;
    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// Which part of the screen the terminal shows, where, and what else.
struct TerminalLayout {
    TerminalSize terminal;
    // The part of the screen shown: `columns` by `rows` cells from screen
    // cell (first_column, first_row), 1-based. Rows is 0 when none fit.
    int16_t first_column = 1;
    int16_t first_row = 1;
    int16_t columns = kColumns;
    int16_t rows = kRows;
    // The terminal cell, 1-based, that shows screen cell (first_column,
    // first_row).
    int16_t terminal_column = 1;
    int16_t terminal_row = 1;
    // A line on the terminal's bottom row, below the screen, in the
    // terminal's own colours; empty: none.
    std::string note;
    friend bool operator==(const TerminalLayout&, const TerminalLayout&) = default;
};

// The layout for a terminal of `size`. A terminal of 80x25 or more shows the
// whole screen, centred. A smaller one gives its bottom row to the note that
// it is too small, and shows the middle of the screen in the rest: the
// screen's picture is in its middle, and the frame countdown at the top left
// is worth less than the picture. While the console's cursor shows (the
// delay prompt), a cut axis shows the console from its start instead, as a
// console of that size would, moved on only as far as keeps the cursor in
// view: the prompt is read from its start and the value typed stays in sight.
TerminalLayout PlaceScreen(TerminalSize size, CursorState cursor);

} // namespace textdemo
