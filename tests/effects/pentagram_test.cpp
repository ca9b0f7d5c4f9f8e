/*
 * Checks the turning pentagram: its vertex positions, the order in which a frame is drawn and the
 * wrap of its angle. PentagramStep advances the shared PentagramAngle, then redraws PentagramLayer
 * from the vertices that PentagramVertex computes for that angle. A full turn is 200 units, but
 * the angle takes the 201 values 0 to 200, so one picture appears twice in a row.
 */
#include "effects/pentagram.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "draw/lines.h"
#include "layers/system_layers.h"

namespace textdemo {
namespace {

using Point = std::pair<int, int>;
using Points = std::array<Point, 5>;

// Sets the shared PentagramAngle and leaves it changed, so a later test has to call PentagramInit
// or set the angle itself.
Points VerticesAt(int16_t angle)
{
    PentagramAngle = angle;
    Points points;
    for (int16_t k = 0; k < 5; ++k) {
        int16_t x = 0;
        int16_t y = 0;
        // The vertices stand 40 units apart, a fifth of the 200 in a turn; x and y are filled by
        // reference.
        PentagramVertex(static_cast<int16_t>(40 * k), x, y);
        points[static_cast<std::size_t>(k)] = {x, y};
    }
    return points;
}

TEST(Pentagram, VerticesTurnClockwiseOnTheCircle)
{
    struct Case {
        const char* name;
        int16_t angle;
        Points vertices;
    };
    // The centre is (40, 12) with a reach of 20 columns and 10 rows, rounded to the nearest cell.
    // Vertex 1 at angle 0 is 72 degrees on: 40 + 6.2 gives 46 and 12 + 9.5 gives 22. Rows count
    // downwards, so this turns clockwise.
    const Case cases[] = {
        {               "angle 0",   0, {{{60, 12}, {46, 22}, {24, 18}, {24, 6}, {46, 2}}}},
        {               "angle 1",   1, {{{60, 12}, {46, 22}, {23, 18}, {24, 6}, {47, 3}}}},
        {"angle 100, half a turn", 100, {{{20, 12}, {34, 2}, {56, 6}, {56, 18}, {34, 22}}}},
        {"angle 200 looks like 0", 200, {{{60, 12}, {46, 22}, {24, 18}, {24, 6}, {46, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VerticesAt(c.angle), c.vertices);
    }
}

// The first step draws angle 1: the star, the circle, then the labels on top.
TEST(Pentagram, FirstStepDrawsStarCircleAndLabelsInThatOrder)
{
    Layer expected;
    ClearLayer(expected.Chars, expected.Colours);
    const Points v = {
        {{60, 12}, {46, 22}, {23, 18}, {24, 6}, {47, 3}}
    };
    // Each line skips one neighbour, which makes a star; joining adjacent vertices would give a
    // plain pentagon.
    const std::pair<int, int> lines[] = {
        {0, 2},
        {0, 3},
        {1, 3},
        {1, 4},
        {2, 4}
    };
    for (auto [from, to] : lines) {
        auto [x1, y1] = v[static_cast<std::size_t>(from)];
        auto [x2, y2] = v[static_cast<std::size_t>(to)];
        DrawLine(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                 static_cast<int16_t>(y2), 'x', 14, expected.Chars, expected.Colours);
    }
    DrawEllipse(40, 12, 10, 'x', 14, expected.Chars, expected.Colours);
    const char* labels[] = {"Ecke0", "Ecke1", "Ecke2", "Ecke3", "Ecke4"};
    for (std::size_t k = 0; k < 5; ++k) {
        // Labels come last because they overwrite star and circle cells. The text starts one
        // column right of the given x: 60 puts the 'E' in column 61.
        PutText(static_cast<int16_t>(v[k].first), static_cast<int16_t>(v[k].second), labels[k], 15,
                expected.Chars, expected.Colours);
    }
    // Starting from 37, the five letters fill columns 38 to 42 of the centre row.
    PutText(37, 12, "Mitte", 15, expected.Chars, expected.Colours);

    PentagramInit();
    PentagramStep();
    EXPECT_EQ(PentagramAngle, 1);
    EXPECT_EQ(PentagramLayer.Chars, expected.Chars);
    EXPECT_EQ(PentagramLayer.Colours, expected.Colours);
    // The first label lies right of its point, unclipped, over the circle.
    EXPECT_EQ(PentagramLayer.Chars[CellIndex(61, 12)], 'E');
    EXPECT_EQ(PentagramLayer.Colours[CellIndex(61, 12)], 15);
    EXPECT_EQ(PentagramLayer.Chars[CellIndex(42, 12)], 'e');
}

TEST(Pentagram, AngleRunsThroughACycleOf201Steps)
{
    PentagramInit();
    PentagramAngle = 199;
    PentagramStep();
    EXPECT_EQ(PentagramAngle, 200);
    // A copy is needed, since the next step redraws the same global layer.
    const Layer at_200 = PentagramLayer;
    PentagramStep();
    EXPECT_EQ(PentagramAngle, 0);
    // Angle 200 and angle 0 draw the same picture, so the star holds still
    // for one frame; nothing of the previous frame is left behind otherwise.
    EXPECT_EQ(PentagramLayer.Chars, at_200.Chars);
    EXPECT_EQ(PentagramLayer.Colours, at_200.Colours);
    PentagramStep();
    EXPECT_EQ(PentagramAngle, 1);
    // Angle 1 already moves vertices 2 and 4 by a cell, so the picture has to differ.
    EXPECT_NE(PentagramLayer.Chars, at_200.Chars);
}

} // namespace
} // namespace textdemo
