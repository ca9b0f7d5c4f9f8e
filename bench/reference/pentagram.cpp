// The pentagram, each vertex from its own cosine and sine: the unit as the
// show had it before it was made faster, kept as the reference that
// show_bench times the show against.

#include "effects/pentagram.h"

#include <cmath>

#include "draw/lines.h"
#include "layers/system_layers.h"
#include "platform/numeric.h"

namespace textdemo {

int16_t PentagramAngle = 0;

namespace {

constexpr int16_t kFigureCharacter = 'x';
constexpr int16_t kFigureColour = 14;
constexpr int16_t kLabelColour = 15;

void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    DrawLine(x1, y1, x2, y2, kFigureCharacter, kFigureColour, PentagramLayer.Chars,
             PentagramLayer.Colours);
}

void Label(int16_t x, int16_t y, const char* text)
{
    PutText(x, y, text, kLabelColour, PentagramLayer.Chars, PentagramLayer.Colours);
}

} // namespace

void PentagramInit()
{
    ClearLayer(PentagramLayer.Chars, PentagramLayer.Colours);
    PentagramAngle = 0;
}

void PentagramVertex(int16_t offset, int16_t& x, int16_t& y)
{
    const int32_t sum = int32_t{PentagramAngle} + offset;
    const long double t = static_cast<long double>(sum) * kPi / 100.0L;
    x = static_cast<int16_t>(RoundHalfEven(std::cos(t) * 20.0L + 40.0L));
    y = static_cast<int16_t>(RoundHalfEven(std::sin(t) * 10.0L + 12.0L));
}

void PentagramStep()
{
    ClearLayer(PentagramLayer.Chars, PentagramLayer.Colours);
    PentagramAngle = static_cast<int16_t>(PentagramAngle + 1);
    if (PentagramAngle > 200) {
        PentagramAngle = 0;
    }

    // Every point is computed again where it is needed, eleven times in all:
    // this step is the workload the start-up calibration times, so it must
    // cost what the original's did rather than reuse the five positions.
    int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, x4 = 0, y4 = 0;
    PentagramVertex(0, x0, y0);
    PentagramVertex(80, x2, y2);
    Line(x0, y0, x2, y2);
    PentagramVertex(120, x3, y3);
    Line(x0, y0, x3, y3);
    PentagramVertex(40, x1, y1);
    Line(x1, y1, x3, y3);
    PentagramVertex(160, x4, y4);
    Line(x1, y1, x4, y4);
    PentagramVertex(80, x2, y2);
    Line(x2, y2, x4, y4);

    DrawEllipse(40, 12, 10, kFigureCharacter, kFigureColour, PentagramLayer.Chars,
                PentagramLayer.Colours);

    static constexpr const char* kLabels[] = {"Ecke0", "Ecke1", "Ecke2", "Ecke3", "Ecke4"};
    for (int16_t k = 0; k < 5; ++k) {
        int16_t x = 0;
        int16_t y = 0;
        PentagramVertex(static_cast<int16_t>(40 * k), x, y);
        Label(x, y, kLabels[k]);
    }
    Label(37, 12, "Mitte");
}

} // namespace textdemo
