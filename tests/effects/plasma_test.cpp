/*
 * Drives PlasmaInit and PlasmaStep through their global scale and direction and checks the frames
 * left in CompositeLayer. A step draws with the current PlasmaScale and then moves it on, so
 * drawing a given scale on the way up takes that many steps after PlasmaInit. Frames are checked
 * in two ways: against literal values for part of the first row, and against a reference that
 * fills a separate layer.
 */
#include "effects/plasma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "layers/system_layers.h"
#include "platform/numeric.h"
#include "support/plasma_reference.h"

namespace textdemo {
namespace {

Layer PerCellPlasma(int16_t scale)
{
    Layer layer;
    testing::PerCellPlasma(scale, layer);
    return layer;
}

// Steps from PlasmaInit up to and including the step that uses scale.
void StepThroughScale(int16_t scale)
{
    // Holds for scales 1 to 255: after 255 the scale falls again, so step 256 draws scale 254.
    PlasmaInit();
    for (int16_t k = 1; k <= scale; ++k) {
        PlasmaStep();
    }
}

TEST(Plasma, InitClearsTheCompositeLayerAndRestartsTheCycle)
{
    CompositeLayer.Chars.fill('W');
    // Values that a restarted cycle does not have, so the checks below fail unless PlasmaInit
    // resets both.
    PlasmaScale = 77;
    PlasmaScaleStep = -1;
    PlasmaInit();
    EXPECT_EQ(PlasmaScale, 1);
    EXPECT_EQ(PlasmaScaleStep, 1);
    for (std::size_t i = 0; i < kCells; ++i) {
        ASSERT_EQ(CompositeLayer.Chars[i], ' ');
        ASSERT_EQ(CompositeLayer.Colours[i], 7);
    }
}

TEST(Plasma, FirstRowMatchesKnownValuesAtSeveralScales)
{
    struct Case {
        const char* name;
        int16_t scale;
        std::vector<int16_t> row1; // values of columns 1..12
    };
    // At scale 100 the brightest cells round to 15 and wrap to holes.
    const Case cases[] = {
        {  "scale 1",   1,  {3, 6, 9, 10, 11, 11, 10, 8, 6, 3, 1, 4}},
        {  "scale 2",   2,      {5, 1, 5, 3, 4, 4, 3, 5, 1, 5, 0, 5}},
        {"scale 100", 100, {2, 5, 7, 9, 11, 12, 13, 14, 0, 0, 0, 14}},
        {"scale 255", 255,    {1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepThroughScale(c.scale);
        for (int16_t x = 1; x <= 12; ++x) {
            const int16_t v = c.row1[static_cast<std::size_t>(x - 1)];
            EXPECT_EQ(CompositeLayer.Colours[CellIndex(x, 1)], v) << "column " << x;
            EXPECT_EQ(CompositeLayer.Chars[CellIndex(x, 1)], v > 0 ? 'W' : ' ') << "column " << x;
        }
    }
    // At scale 255 the product at (25, 1) rounds to 15 and wraps to a blank.
    StepThroughScale(255);
    EXPECT_EQ(CompositeLayer.Chars[CellIndex(25, 1)], ' ');
    EXPECT_EQ(CompositeLayer.Colours[CellIndex(25, 1)], 0);
}

TEST(Plasma, ScaleClimbsTo255AndFallsBackEvery508Steps)
{
    PlasmaInit();
    for (int k = 1; k <= 3 * 508; ++k) {
        const int m = (k - 1) % 508;
        // m counts steps within a cycle: m = 0 gives 1, m = 254 gives 255, m = 255 gives 254 and m
        // = 507 gives 2. The two end values come up once per cycle, hence 508 steps and not 510.
        const int expected = m <= 254 ? m + 1 : 509 - m;
        ASSERT_EQ(PlasmaScale, expected) << "step " << k;
        PlasmaStep();
        if (k % 508 == 254) {
            EXPECT_EQ(PlasmaScale, 255) << "step " << k;
            EXPECT_EQ(PlasmaScaleStep, -1) << "step " << k;
        }
        if (k % 508 == 0) {
            EXPECT_EQ(PlasmaScale, 1) << "step " << k;
            EXPECT_EQ(PlasmaScaleStep, 1) << "step " << k;
        }
    }
}

TEST(Plasma, EveryScaleEqualsThePerCellComputation)
{
    PlasmaInit();
    for (int16_t scale = 1; scale <= 255; ++scale) {
        SCOPED_TRACE(scale);
        // This has to come before the step, which changes the scale after drawing with it.
        ASSERT_EQ(PlasmaScale, scale);
        PlasmaStep();
        const Layer expected = PerCellPlasma(scale);
        ASSERT_EQ(CompositeLayer.Chars, expected.Chars);
        ASSERT_EQ(CompositeLayer.Colours, expected.Colours);
    }
}

} // namespace
} // namespace textdemo
