#include "effects/loading_bar.h"

#include "layers/short_string.h"
#include "layers/system_layers.h"

namespace textdemo {

int16_t LoadingBarFrame = 0;

namespace {

inline constexpr int16_t kBoxColour = 15;
inline constexpr int16_t kBarColour = 15;
inline constexpr int16_t kBarFirstColumn = 7;
inline constexpr int16_t kClearLastColumn = 66;
inline constexpr int16_t kBarTopRow = 17;
inline constexpr int16_t kBarBottomRow = 18;
inline constexpr int16_t kBarChar = 'X';
inline constexpr int16_t kBoxLeft = 4;

// first, then count times middle, then last.
constexpr ShortString BoxLine(uint8_t lead, uint8_t first, std::size_t count, uint8_t middle,
                              uint8_t last)
{
    ShortString line;
    line.chars[line.length++] = static_cast<char>(lead);
    line.chars[line.length++] = static_cast<char>(first);
    for (std::size_t i = 0; i < count; ++i) {
        line.chars[line.length++] = static_cast<char>(middle);
    }
    line.chars[line.length++] = static_cast<char>(last);
    return line;
}

// The top edge is one column shorter than the bottom one, so its corner
// stands one column left of the bottom corner.
constexpr ShortString kBoxTop = BoxLine(' ', ',', 65, '-', '.');
constexpr ShortString kBoxSide = BoxLine('|', ' ', 66, ' ', '|');
// 180 is the code page 437 T-piece pointing left.
constexpr ShortString kBoxBottom = BoxLine(' ', '`', 66, '-', 180);

static_assert(kBoxTop.length == 68);
static_assert(kBoxSide.length == 69);
static_assert(kBoxBottom.length == 69);

void SetBarColumn(int16_t x, int16_t character, int16_t colour)
{
    Layer& layer = LoadingBarLayer;
    for (int16_t y : {kBarTopRow, kBarBottomRow}) {
        layer.Chars[CellIndex(x, y)] = character;
        layer.Colours[CellIndex(x, y)] = colour;
    }
}

} // namespace

void LoadingBarInit()
{
    Layer& layer = LoadingBarLayer;
    ClearLayer(layer.Chars, layer.Colours);
    LoadingBarFrame = 0;
    PutText(kBoxLeft, 16, kBoxTop.View(), kBoxColour, layer.Chars, layer.Colours);
    PutText(kBoxLeft, 17, kBoxSide.View(), kBoxColour, layer.Chars, layer.Colours);
    PutText(kBoxLeft, 18, kBoxSide.View(), kBoxColour, layer.Chars, layer.Colours);
    PutText(kBoxLeft, 19, kBoxBottom.View(), kBoxColour, layer.Chars, layer.Colours);
}

void LoadingBarStep()
{
    ++LoadingBarFrame;
    int16_t i = static_cast<int16_t>(LoadingBarFrame / LoadingBarStepFrames);
    if (i > static_cast<int16_t>(LoadingBarLengths.size())) {
        i = static_cast<int16_t>(LoadingBarLengths.size());
    }
    if (i < 1) {
        i = 1;
    }
    const int16_t v =
        static_cast<int16_t>(LoadingBarLengths[static_cast<std::size_t>(i - 1)] + kBarFirstColumn);
    for (int16_t x = kBarFirstColumn; x <= v; ++x) {
        SetBarColumn(x, kBarChar, kBarColour);
    }
    // Clearing starts at v, not v + 1, and so always blanks the cell at v:
    // the bar is one cell shorter than its length until it passes the
    // cleared area, when it suddenly grows by two.
    for (int16_t x = v; x <= kClearLastColumn; ++x) {
        SetBarColumn(x, kTransparent, kClearColour);
    }
}

} // namespace textdemo
