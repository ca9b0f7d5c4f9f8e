#pragma once

// A terminal emulator for tests (libvterm) that reads what the terminal
// backend sends, and checks on that output.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/options.h"
#include "platform/terminal/encoder.h"

struct VTerm;
struct VTermScreen;

namespace textdemo::testing {

class TestTerminal {
  public:
    TestTerminal(int16_t columns, int16_t rows);
    ~TestTerminal();
    TestTerminal(const TestTerminal&) = delete;
    TestTerminal& operator=(const TestTerminal&) = delete;

    void Write(std::string_view bytes);
    // As a terminal window is resized: what it shows stays where it fits.
    void Resize(int16_t columns, int16_t rows);

    struct Cell {
        char32_t character; // erased cells read as a space
        bool fg_rgb;
        uint8_t fg_index; // when not RGB
        uint8_t fg_r, fg_g, fg_b;
        bool bg_rgb;
        uint8_t bg_index;
        uint8_t bg_r, bg_g, bg_b;
        bool fg_default;
        bool bg_default;
        bool blink;
        bool bold;
        bool reverse;
    };
    // 1-based terminal cell.
    Cell At(int16_t column, int16_t row) const;
    int16_t CursorColumn() const; // 1-based
    int16_t CursorRow() const;
    bool CursorVisible() const { return cursor_visible_; }
    bool AltScreen() const { return alt_screen_; }

  private:
    static int SetTermProp(int prop, const void* value, void* user);

    VTerm* vt_;
    VTermScreen* screen_;
    bool cursor_visible_ = true;
    bool alt_screen_ = false;
};

// Why the terminal's cell at screen cell (column, row) does not show the
// video memory's cell as the depth and ice setting say it should; empty when
// it does. The terminal's cell is at the given offset.
std::string CellMismatch(const TestTerminal& terminal, const VideoMemory& video, int16_t column,
                         int16_t row, ColourDepth depth, bool ice, int16_t offset_columns = 0,
                         int16_t offset_rows = 0);

// The first mismatch over the part of the screen that is visible.
std::string ScreenMismatch(const TestTerminal& terminal, const VideoMemory& video,
                           ColourDepth depth, bool ice, int16_t visible_columns = kColumns,
                           int16_t visible_rows = kRows, int16_t offset_columns = 0,
                           int16_t offset_rows = 0);

// Why the terminal does not show `video` as `layout` places it: every shown
// cell as CellMismatch checks it, the layout's note on the bottom row in the
// terminal's own colours, and the terminal's own blank everywhere else.
std::string LayoutMismatch(const TestTerminal& terminal, const VideoMemory& video,
                           const TerminalLayout& layout, ColourDepth depth, bool ice);

// Why the bytes hold something the backend never sends on purpose: a control
// byte other than CR, LF, BS and the escape sequences of our own repertoire,
// a C1 control, or malformed UTF-8. Empty when clean.
std::string ForeignSequence(std::string_view bytes);

// The 4000-byte frames of a frame dump file.
std::vector<VideoMemory> ReadFrames(const std::string& path);

} // namespace textdemo::testing
