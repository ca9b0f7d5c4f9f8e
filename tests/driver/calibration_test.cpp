#include "driver/calibration.h"

#include <gtest/gtest.h>

#include "driver/show.h"
#include "effects/pentagram.h"
#include "support/show_runner.h"

namespace textdemo {
namespace {

TEST(Calibration, ProposesTwentyFiveThirdsOfTheTicksRounded)
{
    struct Case {
        const char* name;
        int32_t ticks;
        int32_t proposal;
    };
    const Case cases[] = {
        {                  "no time",      0,       0},
        {           "one tick, 8.33",      1,       8},
        {         "two ticks, 16.67",      2,      17},
        {       "three ticks, exact",      3,      25},
        {                 "12 ticks",     12,     100},
        {                 "36 ticks",     36,     300},
        { "a wrapped reading, -8.33",     -1,      -8},
        {"a wrapped reading, -16.67",     -2,     -17},
        {  "a wrap by a whole count", -65535, -546125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProposeDelay(c.ticks), c.proposal);
    }
}

// The program stops at the first frame's key poll, right after the
// calibration: the workload has left the pentagram 2000 steps on from its
// start, and the typed value, not the proposal, is the delay value.
TEST(Calibration, TimesTwoThousandPentagramStepsAndTakesTheTypedValue)
{
    PlatformOptions options = testing::HeadlessOptions("137");
    options.key_at_frame = 1;
    PentagramAngle = 55;
    ASSERT_EQ(testing::RunProgram(options), 0);
    EXPECT_EQ(PentagramAngle, 2000 % 201);
    EXPECT_EQ(DelayValue, 137);
    EXPECT_EQ(ProposedDelay, ProposeDelay(BenchmarkTicks));
}

} // namespace
} // namespace textdemo
