#pragma once

// Turns the 4000 bytes of text video memory into the bytes that bring a
// terminal from what it shows to that screen: only the cells that changed,
// reached with the cheapest cursor moves and colour sequences, the whole
// frame wrapped in synchronized output. Pure: it only appends to a string.

#include <array>
#include <cstdint>
#include <string>

#include "platform/options.h"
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

struct TerminalSize {
    int16_t columns = kColumns;
    int16_t rows = kRows;
    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

class TerminalEncoder {
  public:
    TerminalEncoder(EncoderSettings settings, TerminalSize size);

    // A terminal of another size: the screen is centred in a bigger one and
    // cut to its top-left part in a smaller one; the next frame repaints.
    void Resize(TerminalSize size);
    // Forget what the terminal shows: the next frame clears and repaints it.
    void Forget();

    // Appends the frame that makes the terminal show `video` and `cursor`.
    // Appends nothing when it shows them already.
    void Encode(const VideoMemory& video, CursorState cursor, std::string& out);

    TerminalSize Size() const { return size_; }
    // Where screen cell (1, 1) is on the terminal, 0-based.
    int16_t OffsetColumns() const { return offset_columns_; }
    int16_t OffsetRows() const { return offset_rows_; }
    // The screen rows and columns that fit on the terminal.
    int16_t VisibleColumns() const { return visible_columns_; }
    int16_t VisibleRows() const { return visible_rows_; }

  private:
    struct Pen {
        int8_t fg = -1; // VGA colour, -1 unknown
        int8_t bg = -1;
        int8_t blink = -1;
    };

    void MoveTo(const VideoMemory& video, int16_t column, int16_t row, std::string& out);
    void SetPen(uint32_t key, std::string& out);
    void BuildColourParameters();
    bool PenFits(uint32_t key) const;

    EncoderSettings settings_;
    // The SGR parameters that select each VGA colour at the chosen depth.
    std::array<std::string, 16> fg_parameters_;
    std::array<std::string, 16> bg_parameters_;
    TerminalSize size_;
    int16_t offset_columns_ = 0;
    int16_t offset_rows_ = 0;
    int16_t visible_columns_ = kColumns;
    int16_t visible_rows_ = kRows;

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
