// The desktop icon, drawn as the show draws its screen: a block of cells of
// the plasma's W's in bands of colour with the road running through them, in
// the VGA palette, by the program's own raster and font.
//   make_icon SIZE OUT.png [FONT]
// SIZE is 48, 64 or 128: each is a whole block of 9x16 cells (5x3, 7x4, 7x4
// doubled), so no pixel is blended and the glyphs stay as sharp as on the
// screen; the cells are centred on black in the square.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/raster/raster.h"
#include "platform/setup/font_file.h"
#include "platform/snapshot/png_file.h"
#include "platform/text_mode.h"

namespace {

using textdemo::kCellWidth;

inline constexpr int kBlockColumns = 7;
inline constexpr int kBlockRows = 4;

// Character and attribute of each cell of the block; the smaller icon shows
// its top-left 5x3 cells.
struct Cell {
    char character;
    uint8_t attribute;
};

// The plasma's bands run diagonally through the bright colours, as its
// shades do; the road is its blue surface between green walls.
constexpr uint8_t kBands[] = {0x09, 0x0B, 0x0A, 0x0E, 0x0C, 0x0D, 0x0B, 0x0A, 0x0E, 0x0C};

Cell BlockCell(int column, int row)
{
    // The road bends to the right on its way down, between two walls.
    const int road_left = 2 + row / 2;
    if (column == road_left || column == road_left + 3) {
        return {'|', 0x02};
    }
    if (column > road_left && column < road_left + 3) {
        return {'X', 0x01};
    }
    return {'W', kBands[column + row]};
}

struct Layout {
    int columns;
    int rows;
    int scale;
};

std::optional<Layout> LayoutFor(int size)
{
    switch (size) {
    case 48:
        return Layout{5, 3, 1};
    case 64:
        return Layout{kBlockColumns, kBlockRows, 1};
    case 128:
        return Layout{kBlockColumns, kBlockRows, 2};
    default:
        return std::nullopt;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: make_icon 48|64|128 OUT.png [FONT]\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    const std::optional<Layout> layout = LayoutFor(size);
    if (!layout) {
        std::fprintf(stderr, "make_icon: no layout for %s pixels\n", argv[1]);
        return 2;
    }
    const std::optional<textdemo::Font> font = textdemo::LoadPictureFont(argc == 4 ? argv[3] : "");
    if (!font || font->height != 16) {
        std::fprintf(stderr, "make_icon: needs a font 16 rows high\n");
        return 1;
    }

    std::vector<uint8_t> video(textdemo::kVideoBytes, 0);
    for (int row = 0; row < kBlockRows; ++row) {
        for (int column = 0; column < kBlockColumns; ++column) {
            const Cell cell = BlockCell(column, row);
            const auto at = static_cast<std::size_t>(row * textdemo::kColumns + column) * 2;
            video[at] = static_cast<uint8_t>(cell.character);
            video[at + 1] = cell.attribute;
        }
    }
    textdemo::Raster raster(*font, false);
    raster.Update(video.data(), true);

    const int width = layout->columns * kCellWidth * layout->scale;
    const int height = layout->rows * font->height * layout->scale;
    const int left = (size - width) / 2;
    const int top = (size - height) / 2;
    std::vector<uint32_t> icon(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int from = (y / layout->scale) * raster.Width() + x / layout->scale;
            icon[static_cast<std::size_t>((top + y) * size + left + x)] = raster.Pixels()[from];
        }
    }
    std::string error;
    if (!textdemo::WritePng(argv[2], size, size, icon.data(), error)) {
        std::fprintf(stderr, "make_icon: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    return 0;
}
