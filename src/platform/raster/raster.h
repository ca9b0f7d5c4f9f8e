#pragma once

// The text screen as the VGA draws it: 80x25 cells of 9 x font-height pixels
// in the 16 VGA colours. Pure: video memory and a font in, pixels out.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/raster/font.h"

namespace textdemo {

inline constexpr int kCellWidth = 9;
inline constexpr int kRasterWidth = 80 * kCellWidth;

// Whether blinking text shows its foreground at this time on the show's
// clock: 16 vertical retraces of 70.086 Hz on, 16 off (about 457 ms a cycle),
// the first half on.
bool BlinkVisible(uint64_t show_us);

// Keeps the picture of the last frame and redraws only what changed.
class Raster {
  public:
    // ice: attribute bit 7 makes the background bright and nothing blinks.
    Raster(const Font& font, bool ice);

    int Width() const { return kRasterWidth; }
    int Height() const { return 25 * font_.height; }

    // Brings the picture up to date with the 4000 bytes of video memory and
    // the blink phase: only the cells whose character or attribute changed,
    // and the blinking cells when the phase changed, are drawn again. True
    // if any pixel changed.
    bool Update(const uint8_t* video, bool blink_visible);

    // Colour indices 0..15, one byte a pixel, row-major, Width() a row.
    const uint8_t* Indices() const { return indices_.data(); }
    // The same as 0x00RRGGBB words: in memory B, G, R, 0 on a little-endian
    // machine (SDL's ARGB8888, FFmpeg's BGR0).
    const uint32_t* Pixels() const { return pixels_.data(); }

    // Rows of pixels [first, last) that the last Update changed; empty when
    // nothing did.
    int ChangedFirstRow() const { return changed_first_; }
    int ChangedLastRow() const { return changed_last_; }

    // Whether the screen as last drawn has a cell that blinks (never with ice).
    bool HasBlinkingCells() const { return blinking_cells_ != 0; }

  private:
    void DrawCell(int index, uint8_t character, uint8_t attribute, bool blink_visible);

    Font font_;
    bool ice_;
    bool drawn_ = false;
    bool blink_visible_ = true;
    std::vector<uint8_t> video_;
    std::vector<uint8_t> indices_;
    std::vector<uint32_t> pixels_;
    int changed_first_ = 0;
    int changed_last_ = 0;
    int blinking_cells_ = 0;
};

// Scales a picture so that each source pixel stays a sharp block: first to
// the largest whole multiple that fits each axis (nearest neighbour), then the
// remaining fraction with an area filter. Weights are computed once a size.
class SharpScaler {
  public:
    SharpScaler(int source_width, int source_height, int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // source: source_width x source_height words of 0x00RRGGBB; out: width x
    // height words.
    void Scale(const uint32_t* source, uint32_t* out);
    // Only the output rows that source rows [first, last) reach; `out` must
    // hold the previous call's picture (the first call draws it all). Rows of
    // `out` are out_stride words apart (0: width), so that the picture can be
    // drawn into a larger one.
    void ScaleRows(const uint32_t* source, uint32_t* out, int first, int last,
                   std::size_t out_stride = 0);

  private:
    // The source pixels one output pixel averages: `count` of them from
    // `first`, their weights (out of 256, summing to 256) from `weight`.
    struct Taps {
        int first;
        int count;
        std::size_t weight;
    };
    struct Axis {
        std::vector<Taps> taps;
        std::vector<uint16_t> weights;
        bool whole = true; // every output pixel copies one source pixel
    };
    static Axis MakeAxis(int source, int size);
    void ScaleRow(const uint32_t* source_row, uint32_t* out_row) const;

    int source_width_;
    int source_height_;
    int width_;
    int height_;
    Axis columns_;
    Axis rows_;
    std::vector<uint32_t> scaled_rows_; // the source rows scaled across
    bool primed_ = false;
};

} // namespace textdemo
