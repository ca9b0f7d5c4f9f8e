// The lines and ellipses, every ellipse point from its own cosine and sine: the unit
// as the show had it before it was made faster, kept as the reference that
// show_bench times the show against.

#include "draw/lines.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/numeric.h"

namespace textdemo {

namespace {

void PlotCell(int32_t x, int32_t y, int16_t character, int16_t colour, Grid& chars, Grid& colours)
{
    if (x < 1 || x > kColumns || y < 1 || y > kRows) {
        return;
    }
    std::size_t cell = CellIndex(static_cast<int16_t>(x), static_cast<int16_t>(y));
    chars[cell] = character;
    colours[cell] = colour;
}

int32_t ToCell(long double value)
{
    return static_cast<int32_t>(RoundHalfEven(value));
}

} // namespace

void PlotThick(int32_t x, int32_t y, int16_t character, int16_t colour, Grid& chars, Grid& colours)
{
    PlotCell(x, y, character, colour, chars, colours);
    PlotCell(x + 1, y + 1, character, colour, chars, colours);
}

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t character, int16_t colour,
              Grid& chars, Grid& colours)
{
    if (x1 == x2) {
        if (y2 < y1) {
            std::swap(y1, y2);
        }
        for (int32_t y = y1; y <= y2; ++y) {
            PlotThick(x1, y, character, colour, chars, colours);
        }
        return;
    }
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // The quotient is formed in extended precision and then held as a double:
    // on a line like (1, 1)-(7, 2) the double just below 1/6 puts 1 + 3m just
    // under the tie, where a double-precision product would land on it. Every
    // expression below is written out in long double so that the double slope
    // is widened, never the other operands narrowed. The x87 format has no
    // fused multiply-add, so nothing is contracted; -ffast-math would reorder
    // and must stay off (the line tests pin the cells that depend on this).
    const double slope =
        static_cast<double>(static_cast<long double>(y2 - y1) / static_cast<long double>(x2 - x1));
    const long double m = slope;
    for (int32_t x = x1; x <= x2; ++x) {
        const long double y = static_cast<long double>(y1) + static_cast<long double>(x - x1) * m;
        PlotThick(x, ToCell(y), character, colour, chars, colours);
    }
    if (y1 == y2) {
        return;
    }
    const int32_t top = std::min(y1, y2);
    const int32_t bottom = std::max(y1, y2);
    for (int32_t y = top; y <= bottom; ++y) {
        const long double x = static_cast<long double>(x1) + static_cast<long double>(y - y1) / m;
        PlotThick(ToCell(x), y, character, colour, chars, colours);
    }
}

void EllipsePoint(int16_t cx, int16_t cy, int16_t r, int16_t i, int16_t& x, int16_t& y)
{
    // Multiplied first, then divided: 200 x 3.1415 / 100 stops just short of
    // a full turn, so the last point falls on the first.
    const long double t = static_cast<long double>(i) * kPi / 100.0L;
    const long double horizontal = static_cast<long double>(2 * int32_t{r});
    x = static_cast<int16_t>(ToCell(std::cos(t) * horizontal + static_cast<long double>(cx)));
    y = static_cast<int16_t>(
        ToCell(std::sin(t) * static_cast<long double>(r) + static_cast<long double>(cy)));
}

void DrawEllipse(int16_t cx, int16_t cy, int16_t r, int16_t character, int16_t colour, Grid& chars,
                 Grid& colours)
{
    for (int16_t i = 0; i <= 200; ++i) {
        int16_t x = 0;
        int16_t y = 0;
        EllipsePoint(cx, cy, r, i, x, y);
        PlotThick(x, y, character, colour, chars, colours);
    }
}

} // namespace textdemo
