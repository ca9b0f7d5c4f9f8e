#pragma once

// The colour text mode every backend shows: its size, the 4000 bytes of its
// video memory, and the hardware cursor.

#include <array>
#include <cstddef>
#include <cstdint>

namespace textdemo {

inline constexpr int16_t kColumns = 80;
inline constexpr int16_t kRows = 25;
inline constexpr std::size_t kVideoBytes = 4000;

// Row-major, each cell the character byte then the attribute byte.
using VideoMemory = std::array<uint8_t, kVideoBytes>;
static_assert(sizeof(VideoMemory) == kColumns * kRows * 2);

// The text cursor as the console leaves it, in screen cells (1-based).
struct CursorState {
    bool visible = false;
    int16_t column = 1;
    int16_t row = 1;
    friend bool operator==(const CursorState&, const CursorState&) = default;
};

struct TextScreen {
    VideoMemory video;
    int16_t cursor_column; // 1..80
    int16_t cursor_row;    // 1..25
    bool cursor_visible;

    CursorState Cursor() const { return {cursor_visible, cursor_column, cursor_row}; }
};

} // namespace textdemo
