#include "platform/terminal/layout.h"

#include <algorithm>

#include "platform/terminal/notices.h"

namespace textdemo {

namespace {

struct Span {
    int16_t first = 1;    // the first screen cell shown, 1-based
    int16_t length = 0;   // how many are shown
    int16_t terminal = 1; // the terminal cell that shows the first, 1-based
};

// One axis: `length` screen cells in `room` terminal cells. A screen that is
// cut loses as much at one end as at the other, the odd cell at the end;
// `cursor` (0: none) is the console cursor's cell, kept in view.
Span PlaceAxis(int16_t length, int16_t room, int16_t cursor)
{
    Span span;
    if (room >= length) {
        span.length = length;
        span.terminal = static_cast<int16_t>((room - length) / 2 + 1);
        return span;
    }
    span.length = std::max<int16_t>(room, 0);
    if (span.length == 0) {
        return span;
    }
    if (cursor > 0) {
        span.first = static_cast<int16_t>(std::max(1, cursor - span.length + 1));
    } else {
        span.first = static_cast<int16_t>((length - span.length) / 2 + 1);
    }
    return span;
}

} // namespace

TerminalLayout PlaceScreen(TerminalSize size, CursorState cursor)
{
    TerminalLayout layout;
    layout.terminal.columns = std::max<int16_t>(size.columns, 1);
    layout.terminal.rows = std::max<int16_t>(size.rows, 1);
    const bool small = layout.terminal.columns < kColumns || layout.terminal.rows < kRows;
    int16_t room_rows = layout.terminal.rows;
    if (small) {
        layout.note = SmallTerminalNotice(layout.terminal.columns, layout.terminal.rows,
                                          layout.terminal.columns);
        --room_rows;
    }
    const bool follow = cursor.visible && cursor.column >= 1 && cursor.column <= kColumns &&
                        cursor.row >= 1 && cursor.row <= kRows;
    const Span columns =
        PlaceAxis(kColumns, layout.terminal.columns, follow ? cursor.column : int16_t{0});
    const Span rows = PlaceAxis(kRows, room_rows, follow ? cursor.row : int16_t{0});
    layout.first_column = columns.first;
    layout.columns = columns.length;
    layout.terminal_column = columns.terminal;
    layout.first_row = rows.first;
    layout.rows = rows.length;
    layout.terminal_row = rows.terminal;
    return layout;
}

} // namespace textdemo
