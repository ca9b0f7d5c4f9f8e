// The sine bars, each bar's sine taken afresh at every step: the unit as the
// show had it before it was made faster, kept as the reference that
// show_bench times the show against.

#include "effects/sine_bars.h"

#include <cmath>

#include "layers/system_layers.h"
#include "platform/numeric.h"

namespace textdemo {

std::array<int16_t, 4> BarPhase{};

namespace {

constexpr std::array<int16_t, 4> kStartPhase = {0, 200, 400, 600};
constexpr std::array<int16_t, 4> kBarColour = {4, 5, 1, 6};
// Top to bottom: a dotted edge around two solid rows.
constexpr std::array<int16_t, 4> kBarRows = {'.', 'X', 'X', '.'};

} // namespace

void SineBarsInit()
{
    BarPhase = kStartPhase;
    ClearLayer(SineBarsLayer.Chars, SineBarsLayer.Colours);
}

void SineBarsStep()
{
    for (int16_t& phase : BarPhase) {
        phase = static_cast<int16_t>(phase + 1);
    }
    ClearLayer(SineBarsLayer.Chars, SineBarsLayer.Colours);
    // Later bars cover earlier ones where they overlap.
    for (std::size_t bar = 0; bar < BarPhase.size(); ++bar) {
        const long double c = BarPhase[bar];
        const auto top = static_cast<int16_t>(RoundHalfEven(std::sin(c / 15.0L) * 10.0L + 11.0L));
        for (int16_t x = 1; x <= kColumns; ++x) {
            for (int16_t row = 0; row < 4; ++row) {
                std::size_t cell = CellIndex(x, static_cast<int16_t>(top + row));
                SineBarsLayer.Chars[cell] = kBarRows[static_cast<std::size_t>(row)];
                SineBarsLayer.Colours[cell] = kBarColour[bar];
            }
        }
    }
}

} // namespace textdemo
