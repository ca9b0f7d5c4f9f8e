#include "effects/plasma.h"

#include <array>
#include <cmath>

#include "layers/system_layers.h"
#include "platform/numeric.h"

namespace textdemo {

int16_t PlasmaScale = 0;
int16_t PlasmaScaleStep = 0;

namespace {

inline constexpr int16_t kMaxScale = 255;
inline constexpr int16_t kShades = 15;
inline constexpr int16_t kColumnFactor = 16;
inline constexpr int16_t kRowFactor = 15;
inline constexpr int16_t kFill = 'W';

} // namespace

void PlasmaInit()
{
    ClearLayer(CompositeLayer.Chars, CompositeLayer.Colours);
    PlasmaScale = 1;
    PlasmaScaleStep = 1;
}

void PlasmaStep()
{
    // A cell depends only on its column, its row and the scale, so the 80
    // sines and 25 cosines are taken once per step instead of once per cell.
    // Each is the very expression the per-cell formula would evaluate, so the
    // cells come out bit for bit the same.
    std::array<long double, kColumns> sine{};
    for (int16_t c = 1; c <= kColumns; ++c) {
        const long double a = static_cast<long double>(kColumnFactor * c) / PlasmaScale;
        sine[static_cast<std::size_t>(c - 1)] = std::sin(a);
    }
    std::array<long double, kRows> cosine{};
    for (int16_t r = 1; r <= kRows; ++r) {
        const long double b = static_cast<long double>(kRowFactor * r) / PlasmaScale;
        cosine[static_cast<std::size_t>(r - 1)] = std::cos(b);
    }

    Layer& layer = CompositeLayer;
    std::size_t cell = 0;
    for (int16_t c = 1; c <= kColumns; ++c) {
        const long double s = sine[static_cast<std::size_t>(c - 1)];
        for (int16_t r = 1; r <= kRows; ++r, ++cell) {
            const long double product = s * cosine[static_cast<std::size_t>(r - 1)];
            const int64_t w = RoundHalfEven(std::fabs(product) * kShades);
            // The brightest cells (w = 15) wrap to 0 and show as holes.
            const int16_t v = static_cast<int16_t>(w % kShades);
            layer.Colours[cell] = v;
            layer.Chars[cell] = v > 0 ? kFill : kTransparent;
        }
    }

    PlasmaScale = static_cast<int16_t>(PlasmaScale + PlasmaScaleStep);
    if (PlasmaScale == kMaxScale) {
        PlasmaScaleStep = -1;
    }
    if (PlasmaScale == 1) {
        PlasmaScaleStep = 1;
    }
}

} // namespace textdemo
