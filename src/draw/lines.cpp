#include "draw/lines.h"

#include <algorithm>
#include <array>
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

namespace {

inline constexpr int16_t kEllipsePoints = 201;

struct Direction {
    long double cosine;
    long double sine;
};

// Every ellipse is drawn at the same 201 angles, whatever its centre and
// radius, so their cosines and sines are taken once, each from the very
// expression a per-point evaluation uses: the cells come out bit for bit the
// same, and the pentagram's redraw no longer spends most of its time in the
// extended-precision argument reduction.
const std::array<Direction, kEllipsePoints>& EllipseDirections()
{
    static const std::array<Direction, kEllipsePoints> directions = [] {
        std::array<Direction, kEllipsePoints> table{};
        for (int16_t i = 0; i < kEllipsePoints; ++i) {
            // Multiplied first, then divided: 200 x 3.1415 / 100 stops just
            // short of a full turn, so the last point falls on the first.
            const long double t = static_cast<long double>(i) * kPi / 100.0L;
            table[static_cast<std::size_t>(i)] = {std::cos(t), std::sin(t)};
        }
        return table;
    }();
    return directions;
}

} // namespace

void EllipsePoint(int16_t cx, int16_t cy, int16_t r, int16_t i, int16_t& x, int16_t& y)
{
    const Direction& direction = EllipseDirections()[static_cast<std::size_t>(i)];
    const long double horizontal = static_cast<long double>(2 * int32_t{r});
    x = static_cast<int16_t>(ToCell(direction.cosine * horizontal + static_cast<long double>(cx)));
    y = static_cast<int16_t>(
        ToCell(direction.sine * static_cast<long double>(r) + static_cast<long double>(cy)));
}

void DrawEllipse(int16_t cx, int16_t cy, int16_t r, int16_t character, int16_t colour, Grid& chars,
                 Grid& colours)
{
    // The pentagram draws the same ellipse in every frame: its points are
    // kept for the centre and radius of the last call and reused while they
    // stay the same.
    struct Points {
        bool valid = false;
        int16_t cx = 0, cy = 0, r = 0;
        std::array<int16_t, kEllipsePoints> x{}, y{};
    };
    static Points last;
    if (!last.valid || last.cx != cx || last.cy != cy || last.r != r) {
        last = {true, cx, cy, r, {}, {}};
        for (int16_t i = 0; i < kEllipsePoints; ++i) {
            const auto k = static_cast<std::size_t>(i);
            EllipsePoint(cx, cy, r, i, last.x[k], last.y[k]);
        }
    }
    for (std::size_t k = 0; k < kEllipsePoints; ++k) {
        PlotThick(last.x[k], last.y[k], character, colour, chars, colours);
    }
}

} // namespace textdemo
