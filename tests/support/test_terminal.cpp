/*
 * Feeds a program's terminal output to libvterm and checks what the emulated screen then shows
 * against the text-mode video memory it should picture. Bytes go in through Write(), At() reads
 * one cell back, and the mismatch functions compare cells one by one, each using the narrower
 * check below it. They return an empty string for a match and otherwise describe the first
 * difference. Columns and rows count from 1 here and from 0 in libvterm. The byte scanner and the
 * dump reader work on their own, without a terminal.
 */
#include "support/test_terminal.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>
#include <vterm.h>

#include "platform/terminal/cp437.h"
#include "support/files.h"

namespace textdemo::testing {

namespace {

// The VGA colours, in ANSI order, as the terminal's 16-colour palette, so a
// 16-colour cell can be checked by its index.
constexpr uint8_t kVgaRgb[16][3] = {
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
};
// From a VGA colour number to its ANSI one: bits 0 and 2 trade places, so 1 becomes 4 and 6
// becomes 3. The swap undoes itself, so the same table also leads from ANSI back to VGA.
constexpr uint8_t kAnsiIndex[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
// Worked out by hand from the 6x6x6 cube (0, 95, 135, 175, 215, 255) and the
// grey ramp (8 + 10 i): 0xAA is nearest 175 or grey 168, 0x55 nearest 95 or
// grey 88.
constexpr uint8_t kPalette256Index[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                          240, 63, 83, 87, 203, 207, 227, 231};

std::string Describe(int16_t column, int16_t row, const char* what)
{
    return "cell (" + std::to_string(column) + ", " + std::to_string(row) + "): " + what;
}

bool ColourMatches(bool rgb, uint8_t index, uint8_t r, uint8_t g, uint8_t b, bool is_default,
                   uint8_t vga, ColourDepth depth)
{
    // Refused before its value is looked at: a default colour can carry the same numbers as an
    // explicit one, yet a real terminal would show a colour of its own choosing.
    if (is_default) {
        return false;
    }
    switch (depth) {
    case ColourDepth::TrueColour:
        return rgb && r == kVgaRgb[vga][0] && g == kVgaRgb[vga][1] && b == kVgaRgb[vga][2];
    case ColourDepth::Palette256:
        return !rgb && index == kPalette256Index[vga];
    default:
        // At() fills the index only for a cell that is not RGB, so the index means nothing unless
        // that flag is tested with it.
        return !rgb && index == kAnsiIndex[vga];
    }
}

} // namespace

TestTerminal::TestTerminal(int16_t columns, int16_t rows)
{
    vt_ = vterm_new(rows, columns);
    // Without this the bytes of a multi-byte character would each be taken as a character of their
    // own.
    vterm_set_utf8(vt_, 1);
    VTermState* state = vterm_obtain_state(vt_);
    for (int i = 0; i < 16; ++i) {
        VTermColor colour;
        // Slot i is an ANSI number while kVgaRgb goes by VGA number, so slot 1 takes entry 4, the
        // red AA0000.
        const uint8_t* rgb = kVgaRgb[kAnsiIndex[i]];
        vterm_color_rgb(&colour, rgb[0], rgb[1], rgb[2]);
        vterm_state_set_palette_color(state, i, &colour);
    }
    screen_ = vterm_obtain_screen(vt_);
    // Static because libvterm keeps the pointer, not a copy. All terminals share it: each
    // constructor stores the same captureless function, and the user pointer tells the instances
    // apart.
    static VTermScreenCallbacks callbacks{};
    callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
        return SetTermProp(static_cast<int>(prop), value, user);
    };
    // Registered before the reset below, so that the cursor state the reset announces reaches this
    // object.
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Gives the alternate screen its own buffer; without one libvterm turns down a switch to it.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

TestTerminal::~TestTerminal()
{
    // This also frees the state and the screen, which belong to the VTerm.
    vterm_free(vt_);
}

int TestTerminal::SetTermProp(int prop, const void* value, void* user)
{
    auto* self = static_cast<TestTerminal*>(user);
    const auto* v = static_cast<const VTermValue*>(value);
    if (prop == VTERM_PROP_CURSORVISIBLE) {
        self->cursor_visible_ = v->boolean != 0;
    } else if (prop == VTERM_PROP_ALTSCREEN) {
        self->alt_screen_ = v->boolean != 0;
    }
    // Nonzero accepts the change; libvterm does not apply a property whose callback returns 0.
    return 1;
}

void TestTerminal::Write(std::string_view bytes)
{
    // The parser keeps its state between calls, so a sequence may be split over two writes.
    vterm_input_write(vt_, bytes.data(), bytes.size());
}

void TestTerminal::Resize(int16_t columns, int16_t rows)
{
    vterm_set_size(vt_, rows, columns);
}

TestTerminal::Cell TestTerminal::At(int16_t column, int16_t row) const
{
    VTermScreenCell cell;
    // libvterm leaves the cell unfilled for a position outside the screen; the zeroes then read as
    // a space.
    std::memset(&cell, 0, sizeof cell);
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    Cell out{};
    // A cell nothing was written to holds 0 and counts as a space. Just the first code point is
    // kept, so combining marks are not seen.
    out.character = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    // Default and RGB are separate flags and both can be set, so a comparison has to ask about the
    // default first.
    out.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
    out.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
    out.fg_rgb = VTERM_COLOR_IS_RGB(&cell.fg);
    out.bg_rgb = VTERM_COLOR_IS_RGB(&cell.bg);
    if (out.fg_rgb) {
        out.fg_r = cell.fg.rgb.red;
        out.fg_g = cell.fg.rgb.green;
        out.fg_b = cell.fg.rgb.blue;
    } else {
        out.fg_index = cell.fg.indexed.idx;
    }
    if (out.bg_rgb) {
        out.bg_r = cell.bg.rgb.red;
        out.bg_g = cell.bg.rgb.green;
        out.bg_b = cell.bg.rgb.blue;
    } else {
        out.bg_index = cell.bg.indexed.idx;
    }
    out.blink = cell.attrs.blink != 0;
    out.bold = cell.attrs.bold != 0;
    out.reverse = cell.attrs.reverse != 0;
    return out;
}

int16_t TestTerminal::CursorColumn() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return static_cast<int16_t>(pos.col + 1);
}

int16_t TestTerminal::CursorRow() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return static_cast<int16_t>(pos.row + 1);
}

std::string CellMismatch(const TestTerminal& terminal, const VideoMemory& video, int16_t column,
                         int16_t row, ColourDepth depth, bool ice, int16_t offset_columns,
                         int16_t offset_rows)
{
    // Two bytes a cell, character then attribute: with 80 columns, column 3 of row 2 has its
    // character at byte 164 and its attribute at 165.
    std::size_t at = static_cast<std::size_t>((row - 1) * kColumns + column - 1) * 2;
    uint8_t code = video[at];
    uint8_t attribute = video[at + 1];
    TestTerminal::Cell cell = terminal.At(static_cast<int16_t>(column + offset_columns),
                                          static_cast<int16_t>(row + offset_rows));
    // These codes have no visible glyph, so a plain space is accepted for them, and their
    // foreground and blink go unchecked below.
    bool blank = code == 0 || code == 32 || code == 255;
    char32_t expected = blank ? U' ' : Cp437CodePoint(code);
    if (cell.character != expected) {
        return Describe(column, row, "wrong character") + " (code " + std::to_string(code) +
               ", shows U+" + std::to_string(static_cast<uint32_t>(cell.character)) + ")";
    }
    // Either could change the colours a terminal really shows while the cell's colour values still
    // match.
    if (cell.bold || cell.reverse) {
        return Describe(column, row, "bold or reverse set");
    }
    uint8_t fg = attribute & 0x0F;
    // The top attribute bit is either blink or a bright background. Attribute 0x9F is background 9
    // and steady with ice, background 1 and blinking without it.
    uint8_t bg = ice ? attribute >> 4 : (attribute >> 4) & 7;
    bool blink = !ice && (attribute & 0x80) != 0;
    if (!blank) {
        if (!ColourMatches(cell.fg_rgb, cell.fg_index, cell.fg_r, cell.fg_g, cell.fg_b,
                           cell.fg_default, fg, depth)) {
            return Describe(column, row, "wrong foreground") + " (attribute " +
                   std::to_string(attribute) + ")";
        }
        if (cell.blink != blink) {
            return Describe(column, row, "wrong blink");
        }
    }
    // A full block that does not blink covers its background.
    bool covered = code == 219 && !blink;
    if (!covered && !ColourMatches(cell.bg_rgb, cell.bg_index, cell.bg_r, cell.bg_g, cell.bg_b,
                                   cell.bg_default, bg, depth)) {
        return Describe(column, row, "wrong background") + " (attribute " +
               std::to_string(attribute) + ")";
    }
    return {};
}

// Compares the top left part of the video memory, shifted by the offsets on the terminal. Terminal
// cells outside that part are not looked at, as they are in LayoutMismatch().
std::string ScreenMismatch(const TestTerminal& terminal, const VideoMemory& video,
                           ColourDepth depth, bool ice, int16_t visible_columns,
                           int16_t visible_rows, int16_t offset_columns, int16_t offset_rows)
{
    for (int16_t row = 1; row <= visible_rows; ++row) {
        for (int16_t column = 1; column <= visible_columns; ++column) {
            std::string why =
                CellMismatch(terminal, video, column, row, depth, ice, offset_columns, offset_rows);
            if (!why.empty()) {
                return why;
            }
        }
    }
    return {};
}

std::string LayoutMismatch(const TestTerminal& terminal, const VideoMemory& video,
                           const TerminalLayout& layout, ColourDepth depth, bool ice)
{
    // What to add to a screen position to get its terminal position. A picture centred from
    // terminal column 11 has a shift of 10; one cropped to start at screen column 21 in terminal
    // column 1 has -20, so terminal column 1 maps back to 21.
    const int shift_columns = layout.terminal_column - layout.first_column;
    const int shift_rows = layout.terminal_row - layout.first_row;
    for (int16_t row = 1; row <= layout.terminal.rows; ++row) {
        for (int16_t column = 1; column <= layout.terminal.columns; ++column) {
            const int screen_column = column - shift_columns;
            const int screen_row = row - shift_rows;
            // The upper bounds are exclusive: from column 1, a width of 80 covers 1 to 80.
            if (screen_column >= layout.first_column &&
                screen_column < layout.first_column + layout.columns &&
                screen_row >= layout.first_row && screen_row < layout.first_row + layout.rows) {
                std::string why = CellMismatch(terminal, video, static_cast<int16_t>(screen_column),
                                               static_cast<int16_t>(screen_row), depth, ice,
                                               static_cast<int16_t>(shift_columns),
                                               static_cast<int16_t>(shift_rows));
                if (!why.empty()) {
                    return why;
                }
                continue;
            }
            char32_t expected = U' ';
            const std::string where =
                "terminal cell (" + std::to_string(column) + ", " + std::to_string(row) + ")";
            // The note starts at the left of the bottom row, one CP437 byte a cell. Picture cells
            // have been dealt with above, so it is expected only beside them, and any part wider
            // than the terminal is ignored.
            if (row == layout.terminal.rows && !layout.note.empty()) {
                const auto at = static_cast<std::size_t>(column - 1);
                expected = at < layout.note.size()
                               ? Cp437CodePoint(static_cast<uint8_t>(layout.note[at]))
                               : U' ';
            }
            const TestTerminal::Cell cell = terminal.At(column, row);
            if (cell.character != expected) {
                return where + ": shows U+" +
                       std::to_string(static_cast<uint32_t>(cell.character)) + ", not U+" +
                       std::to_string(static_cast<uint32_t>(expected));
            }
            // The foreground of a space is let pass, since nothing of it shows.
            if (!cell.bg_default || (expected != U' ' && !cell.fg_default) || cell.bold ||
                cell.reverse || cell.blink) {
                return where + ": not in the terminal's own colours";
            }
        }
    }
    return {};
}

// Looks for anything outside the small set of controls and sequences accepted here, and describes
// the first such find; empty when there is none. At the top of each round i stands on the first
// byte of a character or sequence.
std::string ForeignSequence(std::string_view bytes)
{
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<uint8_t>(bytes[k]); };
    while (i < bytes.size()) {
        uint8_t c = at(i);
        if (c == '\r' || c == '\n' || c == '\b') {
            ++i;
            continue;
        }
        if (c == 0x1B) {
            if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
                return "ESC not starting a CSI at byte " + std::to_string(i);
            }
            std::size_t j = i + 2;
            bool private_mode = j < bytes.size() && bytes[j] == '?';
            if (private_mode) {
                ++j;
            }
            std::size_t params = j;
            // For ESC[1;31m the parameters are "1;31" and the final is 'm'. Any other byte ends
            // the loop and is judged as the final, so ESC[>c is reported for its '>'.
            while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
                ++j;
            }
            // A sequence cut off by the end of the bytes counts as a fault, so the capture must
            // not stop in the middle of one.
            if (j >= bytes.size()) {
                return "unterminated CSI at byte " + std::to_string(i);
            }
            std::string_view parameters = bytes.substr(params, j - params);
            char final = bytes[j];
            if (private_mode) {
                // The whole parameter text is compared, so two modes joined in one sequence, as in
                // ?25;7h, are refused.
                bool known = parameters == "25" || parameters == "2026" || parameters == "7" ||
                             parameters == "1049";
                if (!known || (final != 'h' && final != 'l')) {
                    return "unexpected private mode CSI ?" + std::string(parameters) + final;
                }
            } else if (std::string_view("HABCDGJm").find(final) == std::string_view::npos) {
                return std::string("unexpected CSI final '") + final + "'";
            }
            i = j + 1;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            return "control byte " + std::to_string(c) + " at byte " + std::to_string(i);
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length; 0 marks a continuation byte where a character should
        // start.
        int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > bytes.size()) {
            return "malformed UTF-8 at byte " + std::to_string(i);
        }
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 96
        // 88 starts as 2, grows to 0x96 and ends as U+2588.
        char32_t code_point = c & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            if ((at(i + static_cast<std::size_t>(k)) & 0xC0) != 0x80) {
                return "malformed UTF-8 at byte " + std::to_string(i);
            }
            code_point = code_point << 6 | (at(i + static_cast<std::size_t>(k)) & 0x3F);
        }
        // Valid UTF-8, but a terminal may obey it as a control: C2 9B can act as a CSI without any
        // ESC byte.
        if (code_point >= 0x80 && code_point <= 0x9F) {
            return "C1 control at byte " + std::to_string(i);
        }
        i += static_cast<std::size_t>(length);
    }
    return {};
}

std::vector<VideoMemory> ReadFrames(const std::string& path)
{
    const std::string bytes = ReadText(path);
    // The division drops an incomplete frame at the end, as a dump still being written may have. A
    // file that cannot be read gives no frames.
    std::vector<VideoMemory> frames(bytes.size() / kVideoBytes);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        std::memcpy(frames[k].data(), bytes.data() + k * kVideoBytes, kVideoBytes);
    }
    return frames;
}

} // namespace textdemo::testing
