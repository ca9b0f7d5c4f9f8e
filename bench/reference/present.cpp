// The presentation converting the layer cell by cell: the unit as the show had
// it before it was made faster, kept as the reference that show_bench times
// the show against.

#include "layers/present.h"

#include <memory>
#include <string>

namespace textdemo {

int16_t FrameCountdown = kCountdownStart;

namespace {

Layer FrameCopy;

} // namespace

void PutVideoCell(VideoImage& image, int16_t x, int16_t y, uint8_t character, uint8_t attribute)
{
    std::size_t offset = static_cast<std::size_t>((y - 1) * kColumns + (x - 1)) * 2;
    image.bytes[offset] = character;
    image.bytes[offset + 1] = attribute;
}

void DrawCountdown(Grid& chars, Grid& colours)
{
    FrameCountdown = static_cast<int16_t>(FrameCountdown - 1);
    PutText(1, 1, std::to_string(FrameCountdown / 10), 7, chars, colours);
}

void PresentLayer(const Grid& chars, const Grid& colours)
{
    FrameCopy.Chars = chars;
    FrameCopy.Colours = colours;
    DrawCountdown(FrameCopy.Chars, FrameCopy.Colours);
    auto image = std::make_unique<VideoImage>();
    for (int16_t y = 1; y <= kRows; ++y) {
        for (int16_t x = 1; x <= kColumns; ++x) {
            std::size_t cell = CellIndex(x, y);
            PutVideoCell(*image, x, y, static_cast<uint8_t>(FrameCopy.Chars[cell] & 0xFF),
                         static_cast<uint8_t>(FrameCopy.Colours[cell] & 0xFF));
        }
    }
    CopyToVideoMemory(image->bytes.data(), image->bytes.size());
    image.reset();
    HideCursor();
}

} // namespace textdemo
