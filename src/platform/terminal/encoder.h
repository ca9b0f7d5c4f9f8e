#pragma once

// Turns the 4000 bytes of text video memory into the bytes that bring a
// terminal from what it shows to that screen: only the cells that changed,
// reached with the cheapest cursor moves and colour sequences, the whole
// frame wrapped in synchronized output. Pure: it only appends to a string.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/options.h"
#include "platform/terminal/layout.h"
#include "platform/text_mode.h"

namespace textdemo {

struct EncoderSettings {
    // Ansi16, Palette256 or TrueColour.
    ColourDepth depth = ColourDepth::TrueColour;
    // Attribute bit 7 as a bright background instead of blink.
    bool ice = false;
    // A line feed moves the cursor down without returning it (the terminal
    // does no output processing).
    bool line_feed_moves = true;
};

// The ways the cursor can get from one cell to another. A relative move is a
// vertical part, then a horizontal one.
enum class CursorMoveKind : uint8_t { Stay, Absolute, Relative };
enum class VerticalMove : uint8_t { None, LineFeeds, Down, Up };
enum class HorizontalMove : uint8_t { None, Return, Forward, Back, Backspaces, Column, Rewrite };

// Where the cursor is and where it has to go, in 1-based terminal cells.
struct CursorMoveQuery {
    // 0: the terminal's cursor is not known.
    int16_t from_column = 0;
    int16_t from_row = 0;
    int16_t to_column = 1;
    int16_t to_row = 1;
    // A line feed moves the cursor down without returning it.
    bool line_feed_moves = true;
    // The bytes it takes to write again the cells from the cursor up to the
    // target on the same row; empty when they cannot be written again as
    // they are shown with the pen as it is.
    std::optional<int> rewrite_bytes;
};

// The cheapest move found, with what it needs to be written.
struct CursorMove {
    CursorMoveKind kind = CursorMoveKind::Stay;
    VerticalMove vertical = VerticalMove::None;
    HorizontalMove horizontal = HorizontalMove::None;
    // The target: an absolute move's row and column, a Column move's column.
    int16_t column = 0;
    int16_t row = 0;
    // Rows down or up; columns forward or back, or cells written again.
    int16_t rows = 0;
    int16_t columns = 0;
    int bytes = 0;
    friend bool operator==(const CursorMove&, const CursorMove&) = default;
};

// Chooses the shortest byte sequence that takes the cursor to the target;
// an absolute move wins a tie.
CursorMove PlanCursorMove(const CursorMoveQuery& query);

// Appends `move`. The cells a Rewrite writes again are read from `video`,
// whose cell (1, 1) is at terminal cell (1 + offset_columns, 1 + offset_rows)
// (where it is shown or not: the offsets may be negative).
void AppendCursorMove(const CursorMove& move, const VideoMemory& video, int16_t offset_columns,
                      int16_t offset_rows, std::string& out);

class TerminalEncoder {
  public:
    explicit TerminalEncoder(EncoderSettings settings);

    // Forget what the terminal shows: the next frame clears and repaints it.
    void Forget();

    // Appends the frame that makes the terminal show `video` and `cursor`
    // as `layout` places them, the layout's note included. Appends nothing
    // when it shows them already. A layout unlike the last one repaints the
    // whole terminal.
    void Encode(const VideoMemory& video, CursorState cursor, const TerminalLayout& layout,
                std::string& out);

  private:
    struct Pen {
        int8_t fg = -1; // VGA colour, -1 unknown
        int8_t bg = -1;
        int8_t blink = -1;
    };

    // To screen cell (column, row), and to a terminal cell.
    void MoveTo(const VideoMemory& video, int16_t column, int16_t row, std::string& out);
    void MoveToTerminal(const VideoMemory& video, int16_t column, int16_t row,
                        std::optional<int> rewrite_bytes, std::string& out);
    void HideCursorWhileDrawing(std::string& out);
    void WriteNote(const VideoMemory& video, std::string& out);
    // After a glyph is written at the cursor.
    void Advance();
    // What writing again the shown cells from the cursor up to screen cell
    // (column, row) takes, when the cursor is left of it on its row and the
    // pen fits them all.
    std::optional<int> RewriteBytes(const VideoMemory& video, int16_t column, int16_t row) const;
    void SetPen(uint32_t key, std::string& out);
    void BuildColourParameters();
    bool PenFits(uint32_t key) const;

    EncoderSettings settings_;
    // The SGR parameters that select each VGA colour at the chosen depth.
    std::array<std::string, 16> fg_parameters_;
    std::array<std::string, 16> bg_parameters_;
    TerminalLayout layout_;
    // Terminal cell = screen cell + shift; negative where the screen is cut
    // on the left or at the top.
    int16_t shift_columns_ = 0;
    int16_t shift_rows_ = 0;

    bool repaint_ = true;
    // What each cell of the screen shows on the terminal, as a key that
    // leaves out what cannot be seen (the foreground of a blank); kUnknown
    // when the terminal may show anything there.
    std::array<uint32_t, kColumns * kRows> shown_{};
    Pen pen_;
    // The terminal's cursor, 1-based terminal cells; 0: unknown.
    int16_t cursor_column_ = 0;
    int16_t cursor_row_ = 0;
    int8_t cursor_visible_ = -1;

    VideoMemory last_video_{};
    CursorState last_cursor_{};
};

} // namespace textdemo
