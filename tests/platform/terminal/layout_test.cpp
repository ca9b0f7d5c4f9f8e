/*
 * Checks how the 80x25 screen is placed on a terminal of another size: which part of it shows, in
 * which terminal cells, and when a notice takes the bottom row. One test compares a table of sizes
 * and cursors with exact expected values, then checks the bounds those values must keep. The other
 * sweeps small and larger sizes with no cursor and recomputes the cut on each side from the
 * layout. Columns and rows count from 1, so an offset is a position minus one.
 */
#include "platform/terminal/layout.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/terminal/notices.h"

namespace textdemo {
namespace {

TEST(PlaceScreen, CentresTheScreenAndKeepsTheBottomRowForTheNote)
{
    struct Case {
        const char* name;
        TerminalSize size;
        // Visible, column, row. With {} no cursor is followed, so those cases test plain centring.
        CursorState cursor;
        // The part of the screen shown, and the terminal cell of its first.
        int16_t first_column, first_row, columns, rows;
        int16_t terminal_column, terminal_row;
        // True when either axis is short of 80x25, even if the other has room to spare.
        bool note;
    };
    // Spare room is halved, rounding down: 120 columns leave 40, so the screen starts at 20 + 1 =
    // 21. A cut works the same way: 60x20 keeps 19 rows beside the note, loses 6, and starts at
    // row 3 + 1 = 4. A visible cursor past the shown part pulls it along just far enough: column
    // 51 in 40 columns gives 51 - 40 + 1 = 12.
    const Case cases[] = {
        {                                  "exact",  {80, 25},             {},  1,  1, 80, 25,  1, 1, false},
        {                                 "bigger", {120, 40},             {},  1,  1, 80, 25, 21, 8, false},
        {  "one more each way: the odd cell after",  {81, 26},             {},  1,  1, 80, 25,  1, 1, false},
        {              "60x20: the middle of both",  {60, 20},             {}, 11,  4, 60, 19,  1, 1,  true},
        {          "79x25: a row for the note too",  {79, 25},             {},  1,  1, 79, 24,  1, 1,  true},
        {                                  "78x25",  {78, 25},             {},  2,  1, 78, 24,  1, 1,  true},
        {                                  "80x24",  {80, 24},             {},  1,  2, 80, 23,  1, 1,  true},
        {                         "wide but short", {120, 20},             {},  1,  4, 80, 19, 21, 1,  true},
        {"narrow and tall: centred above the note",  {60, 30},             {}, 11,  1, 60, 25,  1, 3,  true},
        {               "narrow, one row to spare",  {60, 26},             {}, 11,  1, 60, 25,  1, 1,  true},
        {                      "one row: the note",   {60, 1},             {}, 11,  1, 60,  0,  1, 1,  true},
        {                               "one cell",    {1, 1},             {}, 40,  1,  1,  0,  1, 1,  true},
        {                 "0x0, taken as one cell",    {0, 0},             {}, 40,  1,  1,  0,  1, 1,  true},
 // At the prompt the console shows from its start, as far as the cursor.
        {               "the prompt fits in 60x20",  {60, 20},  {true, 48, 1},  1,  1, 60, 19,  1, 1,  true},
        {          "typed past the right of 40x12",  {40, 12},  {true, 51, 1}, 12,  1, 40, 11,  1, 1,  true},
        {          "the cursor low on the console",  {40, 12}, {true, 20, 25},  1, 15, 40, 11,  1, 1,  true},
        {                  "80x24, the cursor low",  {80, 24}, {true, 50, 25},  1,  3, 80, 23,  1, 1,  true},
        {        "a hidden cursor is not followed",  {60, 20}, {false, 48, 1}, 11,  4, 60, 19,  1, 1,  true},
        {        "an axis that fits stays centred", {120, 40},   {true, 1, 1},  1,  1, 80, 25, 21, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalLayout layout = PlaceScreen(c.size, c.cursor);
        EXPECT_EQ(layout.first_column, c.first_column);
        EXPECT_EQ(layout.first_row, c.first_row);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(layout.rows, c.rows);
        EXPECT_EQ(layout.terminal_column, c.terminal_column);
        EXPECT_EQ(layout.terminal_row, c.terminal_row);
        // A size of 0 counts as 1, so 0x0 must give the same layout as 1x1.
        const TerminalSize terminal{std::max<int16_t>(c.size.columns, 1),
                                    std::max<int16_t>(c.size.rows, 1)};
        EXPECT_EQ(layout.terminal, terminal);
        // The expected text comes from the same function, so this checks when the note appears and
        // for which size, not its wording.
        EXPECT_EQ(layout.note,
                  c.note ? SmallTerminalNotice(terminal.columns, terminal.rows, terminal.columns)
                         : "");
        // What shows fits on the terminal and leaves the note its row.
        EXPECT_LE(layout.terminal_column - 1 + layout.columns, terminal.columns);
        EXPECT_LE(layout.terminal_row - 1 + layout.rows, terminal.rows - (c.note ? 1 : 0));
        // The shown part must also lie within the screen itself: first row 3 with 23 rows ends
        // exactly at row 25.
        EXPECT_LE(layout.first_column - 1 + layout.columns, kColumns);
        EXPECT_LE(layout.first_row - 1 + layout.rows, kRows);
        // With no rows shown, as at 60x1, there is nowhere for the cursor to be.
        if (c.cursor.visible && layout.rows > 0) {
            EXPECT_GE(c.cursor.column, layout.first_column);
            // The end is exclusive: from column 12, 40 columns end at 51, and 52 is already
            // outside.
            EXPECT_LT(c.cursor.column, layout.first_column + layout.columns);
        }
    }
}

// Every size from 1x1 to past 80x25: the shown part is as big as the room,
// never lost off an edge, and a cut screen loses as much on each side, the
// odd cell at the right or the bottom.
TEST(PlaceScreen, EverySizeShowsAsMuchAsFitsEvenlyCut)
{
    for (int16_t columns = 1; columns <= 90; ++columns) {
        for (int16_t rows = 1; rows <= 30; ++rows) {
            const TerminalLayout layout = PlaceScreen({columns, rows}, {});
            const bool small = columns < kColumns || rows < kRows;
            // One row short is enough to lose another to the note: 80x24 shows 23 rows, and a
            // height of 1 shows none.
            const int room_rows = small ? rows - 1 : rows;
            const int shown_columns = std::min<int>(columns, kColumns);
            const int shown_rows = std::min<int>(room_rows, kRows);
            const int cut_left = layout.first_column - 1;
            // At 79 columns nothing is cut on the left and one column on the right; at 78, one on
            // each side.
            const int cut_right = kColumns - (cut_left + layout.columns);
            const int cut_top = layout.first_row - 1;
            const int cut_bottom = kRows - (cut_top + layout.rows);
            // With no rows shown the first row stays 1, so all 25 count as cut at the bottom and
            // the even split is not asked for.
            const bool right =
                layout.columns == shown_columns && layout.rows == shown_rows &&
                cut_right - cut_left >= 0 && cut_right - cut_left <= 1 &&
                (layout.rows == 0 || (cut_bottom - cut_top >= 0 && cut_bottom - cut_top <= 1)) &&
                layout.note.empty() == !small;
            if (!right) {
                ADD_FAILURE() << columns << "x" << rows << ": columns " << layout.first_column
                              << "+" << layout.columns << ", rows " << layout.first_row << "+"
                              << layout.rows;
                // Stops at the first bad size, since one mistake could otherwise report up to 2700
                // failures.
                return;
            }
        }
    }
}

} // namespace
} // namespace textdemo
