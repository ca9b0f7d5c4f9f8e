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

// The top row of a bar at a phase. The phases walk over the same values again
// and again, so the sine of each is taken once, by the same expression, and
// the rows come out as they would each time.
int16_t BarTop(int16_t phase)
{
    static std::array<int16_t, 65536> tops;
    static std::array<bool, 65536> known{};
    const auto index = static_cast<std::size_t>(static_cast<uint16_t>(phase));
    if (!known[index]) {
        const long double c = phase;
        tops[index] = static_cast<int16_t>(RoundHalfEven(std::sin(c / 15.0L) * 10.0L + 11.0L));
        known[index] = true;
    }
    return tops[index];
}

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
        const int16_t top = BarTop(BarPhase[bar]);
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
