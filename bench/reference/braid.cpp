// The braided band, the wave's sine taken afresh for every letter: the unit
// as the show had it before it was made faster, kept as the reference that
// show_bench times the show against.

#include "effects/braid.h"

#include <cmath>

#include "layers/system_layers.h"
#include "platform/numeric.h"

namespace textdemo {

ShortString BraidTextA;
ShortString BraidTextB;
int16_t BraidCounter = 0;

namespace {

constexpr int16_t kBandTop = 6;
constexpr int16_t kBandBottom = 10;
constexpr int16_t kCentreRow = 8;
constexpr int16_t kColourA = 13;
constexpr int16_t kColourB = 11;

// Row of a text at column x on a wave of the given amplitude (+2 or -2): a
// period of 20 columns, operations in this order.
int16_t WaveRow(int32_t x, int32_t amplitude)
{
    const long double angle = static_cast<long double>(6 * x) * kPi / 60.0L;
    const long double row = static_cast<long double>(amplitude) * std::sin(angle) + kCentreRow;
    return static_cast<int16_t>(RoundHalfEven(row));
}

void PutCell(int32_t x, int16_t y, uint8_t character, int16_t colour)
{
    std::size_t cell = CellIndex(static_cast<int16_t>(x), y);
    BraidLayer.Chars[cell] = character;
    BraidLayer.Colours[cell] = colour;
}

} // namespace

void BraidInit(std::string_view text_a, std::string_view text_b)
{
    BraidTextA = MakeShortString(text_a);
    BraidTextB = MakeShortString(text_b);
    BraidCounter = 400;
    ClearLayer(BraidLayer.Chars, BraidLayer.Colours);
}

void BraidStep()
{
    bool front = true;
    BraidCounter = static_cast<int16_t>(BraidCounter - 1);
    // Truncates toward zero, so the texts stand still for the nine steps of
    // counters 4 down to -4.
    const int32_t scroll = BraidCounter / 5;

    ClearLayer(BraidLayer.Chars, BraidLayer.Colours);
    for (int16_t x = 1; x <= kColumns; ++x) {
        for (int16_t y = kBandTop; y <= kBandBottom; ++y) {
            PutCell(x, y, 'A', 0);
        }
    }

    for (std::size_t i = 1; i <= BraidTextA.length; ++i) {
        const int32_t x = scroll + static_cast<int32_t>(i);
        if (x < 1 || x > kColumns) {
            continue;
        }
        const int16_t y = WaveRow(x, 2);
        if (BraidTextA.At(i) != ' ') {
            PutCell(x, y, BraidTextA.At(i), kColourA);
        }
    }

    // At a crossing the second text is drawn every other time, counted from
    // the left; a space standing on a crossing still passes the turn on.
    for (std::size_t i = 1; i <= BraidTextB.length; ++i) {
        const int32_t x = scroll + static_cast<int32_t>(i);
        if (x < 1 || x > kColumns) {
            continue;
        }
        const int16_t y = WaveRow(x, -2);
        const bool visible = BraidTextB.At(i) != ' ';
        if (y == kCentreRow) {
            if (front && visible) {
                PutCell(x, y, BraidTextB.At(i), kColourB);
            }
            front = !front;
        } else if (visible) {
            PutCell(x, y, BraidTextB.At(i), kColourB);
        }
    }
}

} // namespace textdemo
