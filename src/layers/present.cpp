#include "layers/present.h"

#include <memory>
#include <string>

#include <emmintrin.h>

namespace textdemo {

int16_t FrameCountdown = kCountdownStart;

namespace {

Layer FrameCopy;

// One cell of the image: the character's low byte, then the attribute's.
__m128i VideoCells(__m128i chars, __m128i colours)
{
    return _mm_or_si128(_mm_and_si128(chars, _mm_set1_epi16(0xFF)), _mm_slli_epi16(colours, 8));
}

// Eight columns x0 .. x0 + 7 of rows y0 .. y0 + 7 (counted from 0): the
// layer holds them column by column, the image row by row, so the 8x8 block
// of cells is transposed in registers on the way.
void PutVideoBlock(VideoImage& image, const Layer& layer, std::size_t x0, std::size_t y0)
{
    const auto column = [&](const Grid& grid, std::size_t k) {
        return _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(grid.data() + (x0 + k) * kRows + y0));
    };
    const auto transpose = [](__m128i r[8]) {
        const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
        const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
        const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
        const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
        const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
        const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
        const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
        const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
        const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
        const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
        const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
        const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
        const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
        const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
        const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
        const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
        r[0] = _mm_unpacklo_epi64(b0, b4);
        r[1] = _mm_unpackhi_epi64(b0, b4);
        r[2] = _mm_unpacklo_epi64(b1, b5);
        r[3] = _mm_unpackhi_epi64(b1, b5);
        r[4] = _mm_unpacklo_epi64(b2, b6);
        r[5] = _mm_unpackhi_epi64(b2, b6);
        r[6] = _mm_unpacklo_epi64(b3, b7);
        r[7] = _mm_unpackhi_epi64(b3, b7);
    };
    __m128i chars[8];
    __m128i colours[8];
    for (std::size_t k = 0; k < 8; ++k) {
        chars[k] = column(layer.Chars, k);
        colours[k] = column(layer.Colours, k);
    }
    transpose(chars);
    transpose(colours);
    for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t offset = ((y0 + k) * kColumns + x0) * 2;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(image.bytes.data() + offset),
                         VideoCells(chars[k], colours[k]));
    }
}

// The layer in the layout of video memory, cell for cell as PutVideoCell
// writes it: rows 1 .. 24 in blocks of 8x8 cells, row 25 one cell at a time.
void ToVideoImage(const Layer& layer, VideoImage& image)
{
    constexpr std::size_t kBlockRows = kRows / 8 * 8;
    for (std::size_t y0 = 0; y0 < kBlockRows; y0 += 8) {
        for (std::size_t x0 = 0; x0 < kColumns; x0 += 8) {
            PutVideoBlock(image, layer, x0, y0);
        }
    }
    for (int16_t y = kBlockRows + 1; y <= kRows; ++y) {
        for (int16_t x = 1; x <= kColumns; ++x) {
            std::size_t cell = CellIndex(x, y);
            PutVideoCell(image, x, y, static_cast<uint8_t>(layer.Chars[cell] & 0xFF),
                         static_cast<uint8_t>(layer.Colours[cell] & 0xFF));
        }
    }
}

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
    // Every byte of the image is written below, so it is not cleared first.
#if __cpp_lib_smart_ptr_for_overwrite
    auto image = std::make_unique_for_overwrite<VideoImage>();
#else
    // The WebAssembly build's library lacks it; new without () is the same.
    auto image = std::unique_ptr<VideoImage>(new VideoImage);
#endif
    ToVideoImage(FrameCopy, *image);
    CopyToVideoMemory(image->bytes.data(), image->bytes.size());
    image.reset();
    HideCursor();
}

} // namespace textdemo
