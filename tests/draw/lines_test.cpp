/*
 * Draws thick points, lines and ellipses into freshly cleared layers and compares the cells that
 * changed with a set built apart from the drawing code. In the line and ellipse tests the expected
 * points pass through ThickCells to gain their twins and then meet the result of WrittenCells.
 * Both sides are sets, so the order of plotting and repeated plots do not count. Coordinates start
 * at 1, and the screen ends at column 80 and row 25.
 */
#include "draw/lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "platform/numeric.h"

namespace textdemo {
namespace {

using Cell = std::pair<int, int>;
using Cells = std::set<Cell>;

// At least one of these two must differ from its cleared value, kTransparent or kClearColour, or
// WrittenCells would take a drawn cell for an untouched one.
constexpr int16_t kChar = 'x';
constexpr int16_t kColour = 14;

// The cells a drawing changed in a cleared layer; every one of them must hold
// the drawing's character and colour.
Cells WrittenCells(const Layer& layer)
{
    Cells cells;
    for (int16_t x = 1; x <= kColumns; ++x) {
        for (int16_t y = 1; y <= kRows; ++y) {
            std::size_t cell = CellIndex(x, y);
            // One changed plane is enough, so a cell given the character but not the colour is
            // still collected and then fails the colour check.
            if (layer.Chars[cell] != kTransparent || layer.Colours[cell] != kClearColour) {
                EXPECT_EQ(layer.Chars[cell], kChar) << "at " << x << "," << y;
                EXPECT_EQ(layer.Colours[cell], kColour) << "at " << x << "," << y;
                cells.insert({x, y});
            }
        }
    }
    return cells;
}

// Each point with its twin below and to the right, where that is on screen.
Cells ThickCells(const std::vector<Cell>& points)
{
    Cells cells;
    for (auto [x, y] : points) {
        cells.insert({x, y});
        // The twin is dropped as soon as either coordinate passes the edge: (80, 5) yields only
        // itself. The point goes in unchecked, so a caller with points off screen has to filter
        // the result.
        if (x + 1 <= kColumns && y + 1 <= kRows) {
            cells.insert({x + 1, y + 1});
        }
    }
    return cells;
}

struct Run {
    int first_column, last_column, row;
};

// Both ends of a run are included: {5, 7, 2} gives (5, 2), (6, 2) and (7, 2).
std::vector<Cell> FromRuns(const std::vector<Run>& runs)
{
    std::vector<Cell> points;
    for (const Run& run : runs) {
        for (int x = run.first_column; x <= run.last_column; ++x) {
            points.push_back({x, run.row});
        }
    }
    return points;
}

// Point and twin are clipped separately: (0, 5) is off screen but its twin (1, 6) is written,
// while (81, 5) has its twin in column 82 and leaves nothing.
TEST(PlotThick, WritesThePointAndItsTwinWhereEachIsOnScreen)
{
    struct Case {
        const char* name;
        int32_t x, y;
        std::vector<Cell> cells;
    };
    const Case cases[] = {
        {                        "inside", 10,  5, {{10, 5}, {11, 6}}},
        {      "column 80 loses the twin", 80,  5,          {{80, 5}}},
        {         "row 25 loses the twin",  5, 25,          {{5, 25}}},
        {  "column 0 keeps only the twin",  0,  5,           {{1, 6}}},
        {     "row 0 keeps only the twin",  5,  0,           {{6, 1}}},
        {"corner 0,0 keeps only the twin",  0,  0,           {{1, 1}}},
        {      "column 81 writes nothing", 81,  5,                 {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer;
        ClearLayer(layer.Chars, layer.Colours);
        PlotThick(c.x, c.y, kChar, kColour, layer.Chars, layer.Colours);
        EXPECT_EQ(WrittenCells(layer), Cells(c.cells.begin(), c.cells.end()));
    }
}

// The column pass alone would leave gaps in steep lines: for (1, 1)-(2, 3) it gives only the two
// ends, and the row pass fills in (2, 2).
TEST(DrawLine, PlotsBothPassesRoundedHalvesToEvenInExtendedPrecision)
{
    struct Case {
        const char* name;
        int16_t x1, y1, x2, y2;
        std::vector<Cell> points; // the union of the column and row passes
    };
    const Case cases[] = {
        {              "single point",3,  3,3,  3,                                                                   {{3, 3}}                                                      },
        {   "vertical, drawn upwards",  5,  5,  5,  1,                                           {{5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}}},
        {      "horizontal, reversed",  7,  3,  2,  3,                                                              FromRuns({{2, 7, 3}})},
        {        "diagonal, reversed",
         10, 10,
         1,  1,
         {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}}                                              },
 // 2.5 rounds to 2 in the column pass.
        {    "tie in the column pass",  1,  2,  3,  3,                                                           {{1, 2}, {2, 2}, {3, 3}}},
 // 1.5 rounds to 2 in the row pass.
        {       "tie in the row pass",  1,  1,  2,  3,                                                           {{1, 1}, {2, 2}, {2, 3}}},
 // 4 - 1.5 = 2.5 rounds to 2; the row pass adds (2, 3).
        {     "tie on a falling line",  1,  4,  3,  1,                                                   {{1, 4}, {2, 2}, {2, 3}, {3, 1}}},
 // The double slope lies just below 1/6, so 1 + 3m falls under 1.5:
  // double arithmetic would reach the tie and plot (4, 2).
        {    "precision, (1,1)-(7,2)",  1,  1,  7,  2,                                                   FromRuns({{1, 4, 1}, {5, 7, 2}})},
 // Likewise 16.5, 14.5 and 12.5 are approached from above at columns
  // 33, 45 and 57, where double arithmetic gives rows 16, 14 and 12.
        {"precision, (60,12)-(24,18)", 60, 12, 24, 18,
         FromRuns({{24, 27, 18},
         {28, 33, 17},
         {34, 39, 16},
         {40, 45, 15},
         {46, 51, 14},
         {52, 57, 13},
         {58, 60, 12}})                                                                                                                  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer;
        ClearLayer(layer.Chars, layer.Colours);
        DrawLine(c.x1, c.y1, c.x2, c.y2, kChar, kColour, layer.Chars, layer.Colours);
        EXPECT_EQ(WrittenCells(layer), ThickCells(c.points));
    }
}

// An index step is pi/100, so 50 is a quarter turn. The horizontal radius is twice the one passed
// in: index 0 gives column 40 + 2 * 10 = 60, index 50 gives row 12 + 10 = 22.
TEST(DrawEllipse, PointsRunClockwiseFromTheRightAndCloseOnTheFirst)
{
    struct Case {
        int16_t i;
        Cell point;
    };
    const Case cases[] = {
        {  0, {60, 12}},
        { 50, {40, 22}},
        {100, {20, 12}},
        {150,  {40, 2}},
        {200, {60, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i);
        int16_t x = 0;
        int16_t y = 0;
        EllipsePoint(40, 12, 10, c.i, x, y);
        EXPECT_EQ(Cell(x, y), c.point);
    }
}

TEST(DrawEllipse, WritesEveryPointTwoCellsThick)
{
    std::vector<Cell> points;
    for (int16_t i = 0; i <= 200; ++i) {
        int16_t x = 0;
        int16_t y = 0;
        EllipsePoint(40, 12, 10, i, x, y);
        points.push_back({x, y});
    }
    // The samples lie closer together than the cells, so the 201 indices round to 108 distinct
    // ones.
    EXPECT_EQ(Cells(points.begin(), points.end()).size(), 108U);

    Layer layer;
    ClearLayer(layer.Chars, layer.Colours);
    DrawEllipse(40, 12, 10, kChar, kColour, layer.Chars, layer.Colours);
    const Cells written = WrittenCells(layer);
    EXPECT_EQ(written, ThickCells(points));
    // The 108 points and their 108 twins share 24 cells, which leaves 192.
    EXPECT_EQ(written.size(), 192U);
    for (auto [x, y] : written) {
        EXPECT_TRUE(x >= 20 && x <= 61 && y >= 2 && y <= 23) << x << "," << y;
    }
}

// Each ellipse's points computed afresh, a cosine and a sine per point, as
// the drawing did before it kept them: whatever was drawn before, a call
// writes exactly these cells.
std::vector<Cell> PerPointEllipse(int16_t cx, int16_t cy, int16_t r)
{
    std::vector<Cell> points;
    for (int i = 0; i <= 200; ++i) {
        // The centre is added before rounding, and this matters for ties: 0.5 + 3 rounds to 4,
        // while 0.5 rounded first would give 0 + 3 = 3.
        const long double t = static_cast<long double>(i) * kPi / 100.0L;
        points.push_back(
            {static_cast<int>(RoundHalfEven(std::cos(t) * static_cast<long double>(2 * r) + cx)),
             static_cast<int>(RoundHalfEven(std::sin(t) * static_cast<long double>(r) + cy))});
    }
    return points;
}

// The order of the cases matters: the first ellipse returns after a different one, and the last
// two differ only in radius, so points kept from an earlier call and wrongly reused would show up
// here.
TEST(DrawEllipse, EachCallDrawsItsOwnCentreAndRadius)
{
    struct Case {
        const char* name;
        int16_t cx, cy, r;
    };
    const Case cases[] = {
        {        "the pentagram's", 40, 12, 10},
        {          "a smaller one", 30, 10,  5},
        {  "the pentagram's again", 40, 12, 10},
        {    "clipped at the edge", 75, 22,  8},
        {               "radius 0",  3,  3,  0},
        {"same centre, new radius",  3,  3,  1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer;
        ClearLayer(layer.Chars, layer.Colours);
        DrawEllipse(c.cx, c.cy, c.r, kChar, kColour, layer.Chars, layer.Colours);
        Cells expected;
        // The ellipse at (75, 22) with radius 8 reaches column 91 and row 30, and ThickCells
        // passes such points through, so the expected set is cut to the screen here.
        for (Cell cell : ThickCells(PerPointEllipse(c.cx, c.cy, c.r))) {
            if (cell.first >= 1 && cell.first <= kColumns && cell.second >= 1 &&
                cell.second <= kRows) {
                expected.insert(cell);
            }
        }
        EXPECT_EQ(WrittenCells(layer), expected);
    }
}

} // namespace
} // namespace textdemo
