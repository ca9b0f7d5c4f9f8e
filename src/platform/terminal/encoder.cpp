/*
 * Keeps a model of what the terminal shows, a key for each screen cell plus the pen and the
 * cursor, and appends the bytes that take it to the next frame. Encode compares keys cell by cell;
 * where one differs, MoveTo reaches the cell, SetPen sets its colours, the glyph follows and
 * Advance moves the modelled cursor. Moves are planned by byte count in PlanCursorMove and written
 * by AppendCursorMove, so the two must agree on every length. The model holds only while the
 * appended bytes reach the terminal whole and in order; when some are dropped, Forget must come
 * before the next Encode.
 */
#include "platform/terminal/encoder.h"

#include <algorithm>

#include "platform/terminal/colours.h"
#include "platform/terminal/cp437.h"

namespace textdemo {

namespace {

// A cell's key: the glyph in bits 0-7 (blanks all as 32), the foreground VGA
// colour in bits 8-11, the background in 12-15, blink in bit 16. What cannot
// be seen is left out, so that two cells that look the same have one key: a
// blank shows no foreground and does not blink, and a full block that does
// not blink hides its background.
inline constexpr uint32_t kUnknown = 0xFFFF'FFFF;
// The two flags lie above the blink bit, so they collide with no field. They tell PenFits and
// SetPen to ignore that part of the pen instead of comparing a colour that does not show.
inline constexpr uint32_t kNoForeground = 1u << 17;
inline constexpr uint32_t kNoBackground = 1u << 18;
inline constexpr uint8_t kFullBlock = 219;
// Rewriting unchanged cells to reach the next change pays only over short
// gaps; longer ones are cheaper to jump.
inline constexpr int16_t kLongestRewrite = 8;

// Code 65 with attribute 0x9F gives 0x11F41 without ice (background 1, blinking) and 0x9F41 with
// it (background 9, steady).
uint32_t CellKey(uint8_t code, uint8_t attribute, bool ice)
{
    uint32_t fg = attribute & 0x0F;
    uint32_t bg = ice ? (attribute >> 4) : ((attribute >> 4) & 0x07);
    uint32_t blink = ice ? 0 : (attribute >> 7);
    if (code == 0 || code == 32 || code == 255) {
        // Attributes 0x17 and 0x1F on a blank both give 0x21020, so a change between them costs no
        // output.
        return 32 | bg << 12 | kNoForeground;
    }
    // A blinking block keeps its background in the key, since that shows whenever the block is
    // off.
    if (code == kFullBlock && blink == 0) {
        return code | fg << 8 | kNoBackground;
    }
    return code | fg << 8 | bg << 12 | blink << 16;
}

int Digits(int value)
{
    return value >= 100 ? 3 : value >= 10 ? 2 : 1;
}

// Takes no negative values. The digits come out lowest first and are then appended in reverse; the
// do loop runs at least once so that a colour component of 0 still gives "0".
void AppendNumber(int value, std::string& out)
{
    char digits[12];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (length > 0) {
        out.push_back(digits[--length]);
    }
}

// CSI n <final>, with n left out where it is the default 1.
int StepCost(int count)
{
    // The 3 is for the escape, the bracket and the final letter: a count of 1 costs 3 bytes, 5
    // costs 4 and 12 costs 5.
    return 3 + (count > 1 ? Digits(count) : 0);
}

void AppendStep(int count, char final, std::string& out)
{
    out.append("\x1b[");
    if (count > 1) {
        AppendNumber(count, out);
    }
    out.push_back(final);
}

// One axis of a layout cut to what exists: the screen's `length` cells and
// the terminal's `room` from `terminal` on.
void FitAxis(int16_t& first, int16_t& shown, int16_t& terminal, int16_t length, int16_t room)
{
    // The start cells are clamped first because the limit on `shown` is worked out from them. With
    // length 80, first 71, room 100 and terminal 95, at most min(10, 6) = 6 cells are shown.
    first = std::clamp<int16_t>(first, 1, length);
    terminal = std::clamp<int16_t>(terminal, 1, room);
    shown = std::clamp<int16_t>(shown, 0,
                                std::min<int16_t>(static_cast<int16_t>(length - first + 1),
                                                  static_cast<int16_t>(room - terminal + 1)));
}

// A layout that names no cell outside the screen or the terminal, so that
// no layout can make the encoder read or write out of bounds.
TerminalLayout Fitted(const TerminalLayout& layout)
{
    TerminalLayout fitted = layout;
    // At least 1, because FitAxis clamps to the range 1..room and std::clamp needs a range that is
    // not reversed.
    fitted.terminal.columns = std::max<int16_t>(fitted.terminal.columns, 1);
    fitted.terminal.rows = std::max<int16_t>(fitted.terminal.rows, 1);
    FitAxis(fitted.first_column, fitted.columns, fitted.terminal_column, kColumns,
            fitted.terminal.columns);
    FitAxis(fitted.first_row, fitted.rows, fitted.terminal_row, kRows, fitted.terminal.rows);
    return fitted;
}

} // namespace

// Prices the absolute move first, then builds the cheapest vertical and horizontal parts
// independently and compares their sum with it. A cursor already on target yields a Stay of 0
// bytes.
CursorMove PlanCursorMove(const CursorMoveQuery& query)
{
    CursorMove absolute;
    absolute.column = query.to_column;
    absolute.row = query.to_row;
    if (query.from_column == query.to_column && query.from_row == query.to_row) {
        return absolute;
    }
    // CSI row ; column H, with the defaults left out.
    absolute.kind = CursorMoveKind::Absolute;
    // Row 12, column 40 costs 3 + 2 + 1 + 2 = 8 bytes; row 1, column 1 costs only 3. The separator
    // is paid for only when a column follows it.
    absolute.bytes = 3 + (query.to_row > 1 ? Digits(query.to_row) : 0) +
                     (query.to_column > 1 ? 1 + Digits(query.to_column) : 0);
    // One unknown coordinate is enough to rule out every relative move.
    if (query.from_column == 0 || query.from_row == 0) {
        return absolute;
    }

    // Copying keeps the target's row and column, which the Column and Rewrite forms need when they
    // are written.
    CursorMove relative = absolute;
    relative.kind = CursorMoveKind::Relative;
    const int down = query.to_row - query.from_row;
    int vertical_bytes = 0;
    if (down > 0) {
        relative.vertical = VerticalMove::Down;
        vertical_bytes = StepCost(down);
        // Line feeds win for one to three rows; four would tie with the 4 bytes of the Down
        // sequence, which then stays.
        if (query.line_feed_moves && down < vertical_bytes) {
            relative.vertical = VerticalMove::LineFeeds;
            vertical_bytes = down;
        }
    } else if (down < 0) {
        relative.vertical = VerticalMove::Up;
        vertical_bytes = StepCost(-down);
    }
    relative.rows = static_cast<int16_t>(down < 0 ? -down : down);

    const int right = query.to_column - query.from_column;
    int horizontal_bytes = 0;
    if (right != 0) {
        relative.horizontal = HorizontalMove::Column;
        // Column works in either direction, so it is the price to beat, and a candidate replaces
        // it only when strictly shorter. From column 10 to 12, Column costs 5, Forward 4, and
        // rewriting two ASCII glyphs 2.
        horizontal_bytes = StepCost(query.to_column);
        auto consider = [&](HorizontalMove kind, int bytes) {
            if (bytes < horizontal_bytes) {
                relative.horizontal = kind;
                horizontal_bytes = bytes;
            }
        };
        if (query.to_column == 1) {
            consider(HorizontalMove::Return, 1);
        }
        if (right > 0) {
            consider(HorizontalMove::Forward, StepCost(right));
            // Writing the cells in between again moves the cursor too.
            if (down == 0 && query.rewrite_bytes) {
                consider(HorizontalMove::Rewrite, *query.rewrite_bytes);
            }
        } else {
            consider(HorizontalMove::Back, StepCost(-right));
            // Backspaces beat Back for one to three columns and tie at four, where Back stays;
            // further than that they cannot win.
            if (-right <= 4) {
                consider(HorizontalMove::Backspaces, -right);
            }
        }
    }
    relative.columns = static_cast<int16_t>(right < 0 ? -right : right);
    relative.bytes = vertical_bytes + horizontal_bytes;
    return relative.bytes < absolute.bytes ? relative : absolute;
}

// The vertical part is written before the horizontal one. A Rewrite needs `video` to hold the same
// glyphs that were counted when the move was planned.
void AppendCursorMove(const CursorMove& move, const VideoMemory& video, int16_t offset_columns,
                      int16_t offset_rows, std::string& out)
{
    switch (move.kind) {
    case CursorMoveKind::Stay:
        return;
    case CursorMoveKind::Absolute:
        out.append("\x1b[");
        if (move.row > 1) {
            AppendNumber(move.row, out);
        }
        // With the row left out the separator still marks the second parameter: row 1, column 5 is
        // written as ";5H" after the bracket.
        if (move.column > 1) {
            out.push_back(';');
            AppendNumber(move.column, out);
        }
        out.push_back('H');
        return;
    case CursorMoveKind::Relative:
        break;
    }
    switch (move.vertical) {
    case VerticalMove::None:
        break;
    case VerticalMove::LineFeeds:
        // This counts on the column staying put, as the horizontal part was planned from the old
        // column. A feed on the bottom row would scroll, but the target is itself a terminal row,
        // so the feeds stop there at the latest.
        out.append(static_cast<std::size_t>(move.rows), '\n');
        break;
    case VerticalMove::Down:
        AppendStep(move.rows, 'B', out);
        break;
    case VerticalMove::Up:
        AppendStep(move.rows, 'A', out);
        break;
    }
    switch (move.horizontal) {
    case HorizontalMove::None:
        break;
    case HorizontalMove::Return:
        out.push_back('\r');
        break;
    case HorizontalMove::Forward:
        AppendStep(move.columns, 'C', out);
        break;
    case HorizontalMove::Back:
        AppendStep(move.columns, 'D', out);
        break;
    case HorizontalMove::Backspaces:
        out.append(static_cast<std::size_t>(move.columns), '\b');
        break;
    case HorizontalMove::Column:
        AppendStep(move.column, 'G', out);
        break;
    case HorizontalMove::Rewrite: {
        // Back from terminal to screen cells. With target column 12, an offset of 2 and 3 columns,
        // cells 7, 8 and 9 are written and the cursor ends on screen column 10.
        const int row = move.row - offset_rows;
        const int end = move.column - offset_columns;
        for (int c = end - move.columns; c < end; ++c) {
            out.append(
                Cp437Glyph(video[static_cast<std::size_t>((row - 1) * kColumns + c - 1) * 2]));
        }
        break;
    }
    }
}

TerminalEncoder::TerminalEncoder(EncoderSettings settings) : settings_(settings)
{
    BuildColourParameters();
}

// Only sets the flag; the model itself is reset by the next Encode, which the flag also keeps from
// returning early.
void TerminalEncoder::Forget()
{
    repaint_ = true;
}

// An unknown pen part is -1 and equals no colour, so it never fits a key that needs it. Blink is
// tested with the foreground, because a key without a foreground does not blink.
bool TerminalEncoder::PenFits(uint32_t key) const
{
    if ((key & kNoForeground) == 0 && (pen_.fg != static_cast<int8_t>((key >> 8) & 0x0F) ||
                                       pen_.blink != static_cast<int8_t>((key >> 16) & 1))) {
        return false;
    }
    return (key & kNoBackground) != 0 || pen_.bg == static_cast<int8_t>((key >> 12) & 0x0F);
}

// Each string holds bare parameters, without the introducer or the final "m", so that SetPen can
// join several in one sequence.
void TerminalEncoder::BuildColourParameters()
{
    for (uint8_t vga = 0; vga < 16; ++vga) {
        for (bool foreground : {true, false}) {
            std::string& out = foreground ? fg_parameters_[vga] : bg_parameters_[vga];
            out.clear();
            switch (settings_.depth) {
            case ColourDepth::TrueColour: {
                const Rgb& rgb = kVgaPalette[vga];
                out.append(foreground ? "38;2;" : "48;2;");
                AppendNumber(rgb.r, out);
                out.push_back(';');
                AppendNumber(rgb.g, out);
                out.push_back(';');
                AppendNumber(rgb.b, out);
                break;
            }
            case ColourDepth::Palette256:
                out.append(foreground ? "38;5;" : "48;5;");
                AppendNumber(NearestPalette256(kVgaPalette[vga]), out);
                break;
            // Every depth other than the two above lands here, so Auto has to be resolved before
            // the encoder is made.
            default: {
                // Bright colours have codes of their own (90-97, 100-107);
                // bold is never used for them, as terminals disagree on what
                // it means.
                int ansi = kVgaToAnsi[vga];
                // The bases for bright colours already allow for the 8 in the ANSI number: VGA 9
                // maps to 12, giving 94 as foreground and 104 as background, while VGA 1 maps to
                // 4, giving 34 and 44.
                int base = foreground ? (ansi < 8 ? 30 : 82) : (ansi < 8 ? 40 : 92);
                AppendNumber(base + ansi, out);
                break;
            }
            }
        }
    }
}

void TerminalEncoder::SetPen(uint32_t key, std::string& out)
{
    // Returning here is more than a saving: a sequence with no parameters would reset all colours
    // and attributes behind the model's back. Past this point at least one parameter is written.
    if (PenFits(key)) {
        return;
    }
    out.append("\x1b[");
    bool first = true;
    auto separate = [&] {
        if (!first) {
            out.push_back(';');
        }
        first = false;
    };
    if ((key & kNoForeground) == 0) {
        auto fg = static_cast<int8_t>((key >> 8) & 0x0F);
        auto blink = static_cast<int8_t>((key >> 16) & 1);
        if (pen_.blink != blink) {
            separate();
            out.append(blink ? "5" : "25");
            pen_.blink = blink;
        }
        if (pen_.fg != fg) {
            separate();
            out.append(fg_parameters_[static_cast<std::size_t>(fg)]);
            pen_.fg = fg;
        }
    }
    if ((key & kNoBackground) == 0) {
        auto bg = static_cast<int8_t>((key >> 12) & 0x0F);
        if (pen_.bg != bg) {
            separate();
            out.append(bg_parameters_[static_cast<std::size_t>(bg)]);
            pen_.bg = bg;
        }
    }
    out.push_back('m');
}

// Encode paints each row from left to right, so the cells between the cursor and the target
// already match `video`, and their glyphs can be taken from it.
std::optional<int> TerminalEncoder::RewriteBytes(const VideoMemory& video, int16_t column,
                                                 int16_t row) const
{
    const int first = cursor_column_ - shift_columns_;
    // Cells left of the layout's first column are not on the terminal, so a cursor there has
    // nothing to write again.
    if (cursor_row_ == 0 || cursor_row_ != row + shift_rows_ || first < layout_.first_column ||
        first >= column || column - first > kLongestRewrite) {
        return std::nullopt;
    }
    int bytes = 0;
    for (int c = first; c < column; ++c) {
        const std::size_t cell = static_cast<std::size_t>((row - 1) * kColumns + c - 1);
        const uint32_t key = shown_[cell];
        // The test for kUnknown is needed because that value has both "no colour" bits set, and
        // PenFits alone would accept it.
        if (key == kUnknown || !PenFits(key)) {
            return std::nullopt;
        }
        bytes += static_cast<int>(Cp437Glyph(video[cell * 2]).size());
    }
    return bytes;
}

void TerminalEncoder::MoveTo(const VideoMemory& video, int16_t column, int16_t row,
                             std::string& out)
{
    MoveToTerminal(video, static_cast<int16_t>(column + shift_columns_),
                   static_cast<int16_t>(row + shift_rows_), RewriteBytes(video, column, row), out);
}

// Records the target as the new cursor position, so the move must be appended in full before
// anything else is written.
void TerminalEncoder::MoveToTerminal(const VideoMemory& video, int16_t column, int16_t row,
                                     std::optional<int> rewrite_bytes, std::string& out)
{
    CursorMoveQuery query;
    query.from_column = cursor_column_;
    query.from_row = cursor_row_;
    query.to_column = column;
    query.to_row = row;
    query.line_feed_moves = settings_.line_feed_moves;
    query.rewrite_bytes = rewrite_bytes;
    AppendCursorMove(PlanCursorMove(query), video, shift_columns_, shift_rows_, out);
    cursor_column_ = column;
    cursor_row_ = row;
}

void TerminalEncoder::HideCursorWhileDrawing(std::string& out)
{
    // The cursor would be seen jumping about on a terminal that draws before
    // the frame is complete.
    if (cursor_visible_ != 0) {
        out.append("\x1b[?25l");
        cursor_visible_ = 0;
    }
}

void TerminalEncoder::Advance()
{
    // At the terminal's last column the cursor stays or waits to wrap,
    // depending on the terminal: the next move is absolute.
    if (cursor_column_ >= layout_.terminal.columns) {
        // Both are cleared: RewriteBytes tests the row alone, while PlanCursorMove accepts either
        // as unknown.
        cursor_column_ = 0;
        cursor_row_ = 0;
    } else {
        ++cursor_column_;
    }
}

// The note is written only just after the terminal is cleared, by the reset
// that leaves its own colours in effect: a note changes only with the layout.
void TerminalEncoder::WriteNote(const VideoMemory& video, std::string& out)
{
    // Each byte of the note is one code page character and fills one cell, so the byte count can
    // be cut to the terminal's width.
    const std::size_t length =
        std::min(layout_.note.size(), static_cast<std::size_t>(layout_.terminal.columns));
    if (length == 0) {
        return;
    }
    HideCursorWhileDrawing(out);
    // No rewrite is offered, as the note's row holds no screen cells to write again.
    MoveToTerminal(video, 1, layout_.terminal.rows, std::nullopt, out);
    for (std::size_t c = 0; c < length; ++c) {
        // Through the code page, as cells are, so a note can never hold a
        // control code.
        out.append(Cp437Glyph(static_cast<uint8_t>(layout_.note[c])));
        Advance();
    }
}

void TerminalEncoder::Encode(const VideoMemory& video, CursorState cursor,
                             const TerminalLayout& layout, std::string& out)
{
    const TerminalLayout fitted = Fitted(layout);
    if (fitted != layout_) {
        layout_ = fitted;
        // An 80-column screen centred on 100 columns starts at terminal column 11, a shift of 10;
        // on 40 columns it starts from screen column 21, a shift of -20.
        shift_columns_ = static_cast<int16_t>(layout_.terminal_column - layout_.first_column);
        shift_rows_ = static_cast<int16_t>(layout_.terminal_row - layout_.first_row);
        repaint_ = true;
    }
    if (!repaint_ && cursor == last_cursor_ && video == last_video_) {
        return;
    }
    // `out` may already hold bytes that the caller put there, so the frame's start is remembered
    // rather than taken as 0.
    const std::size_t start = out.size();
    out.append("\x1b[?2026h");
    const std::size_t body = out.size();
    if (repaint_) {
        // The reset goes before the clear because many terminals erase with the current background
        // colour.
        out.append("\x1b[0m\x1b[2J");
        // No cell's key equals kUnknown, so each shown cell is painted, blanks included: the
        // cleared background is the terminal's own, not a VGA colour.
        shown_.fill(kUnknown);
        // The reset leaves blink off; the colours are the terminal's own.
        pen_ = Pen{};
        pen_.blink = 0;
        cursor_column_ = 0;
        cursor_row_ = 0;
        // Whatever disturbed the screen may have shown the cursor too.
        cursor_visible_ = -1;
        repaint_ = false;
        WriteNote(video, out);
    }
    // With no rows shown this is one less than the first row, so the loop does not run and the
    // cursor counts as out of view.
    const int16_t last_row = static_cast<int16_t>(layout_.first_row + layout_.rows - 1);
    const int16_t last_column = static_cast<int16_t>(layout_.first_column + layout_.columns - 1);
    for (int16_t row = layout_.first_row; row <= last_row; ++row) {
        for (int16_t column = layout_.first_column; column <= last_column; ++column) {
            const std::size_t cell = static_cast<std::size_t>((row - 1) * kColumns + column - 1);
            const uint8_t code = video[cell * 2];
            const uint32_t key = CellKey(code, video[cell * 2 + 1], settings_.ice);
            if (key == shown_[cell]) {
                continue;
            }
            HideCursorWhileDrawing(out);
            // The move precedes SetPen, so cells passed over are weighed against the pen as the
            // last glyph left it.
            MoveTo(video, column, row, out);
            SetPen(key, out);
            out.append(Cp437Glyph(code));
            shown_[cell] = key;
            Advance();
        }
    }
    // A cursor in a part of the screen that is cut off is hidden, not moved to the nearest edge.
    const bool cursor_seen = cursor.visible && cursor.column >= layout_.first_column &&
                             cursor.column <= last_column && cursor.row >= layout_.first_row &&
                             cursor.row <= last_row;
    if (cursor_seen) {
        MoveTo(video, cursor.column, cursor.row, out);
        if (cursor_visible_ != 1) {
            out.append("\x1b[?25h");
            cursor_visible_ = 1;
        }
    } else if (cursor_visible_ != 0) {
        out.append("\x1b[?25l");
        cursor_visible_ = 0;
    }
    // This happens when only something unseen changed, such as the foreground of a blank. The
    // opening sequence is then taken off again and the caller's bytes stay as they were.
    if (out.size() == body) {
        out.resize(start);
    } else {
        out.append("\x1b[?2026l");
    }
    // Stored even when nothing was written, so that the same screen next time returns before the
    // cells are compared.
    last_video_ = video;
    last_cursor_ = cursor;
}

} // namespace textdemo
