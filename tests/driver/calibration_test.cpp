/*
 * Checks the delay calibration against a headless platform whose clock and typed input come from
 * its options. One test drives the prompt directly and another runs the whole program up to its
 * first key poll. The others take the tick reading, the elapsed time and the proposal one at a
 * time. Each test that reads the machine configures the platform first, since screen, timer and
 * delay values are globals shared between tests.
 */
#include "driver/calibration.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/show.h"
#include "effects/pentagram.h"
#include "platform/machine.h"
#include "platform/setup/setup.h"
#include "support/show_runner.h"

namespace textdemo {
namespace {

// Columns count from 1. Trailing blanks are dropped, and on a blank row the search gives npos,
// whose + 1 wraps to 0, so the result is an empty string.
std::string Row(int16_t row)
{
    std::string text;
    for (int16_t x = 1; x <= kColumns; ++x) {
        text += static_cast<char>(VideoChar(Machine, x, row));
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(Calibration, PromptsWithTheProposalAndTakesTheTypedValue)
{
    ASSERT_EQ(ConfigurePlatform(testing::HeadlessOptions(" -37 ")), 0);
    TimerStart();
    const int32_t typed = CalibrateDelay();
    // The headless clock does not move while the benchmark runs.
    EXPECT_EQ(BenchmarkTicks, 0);
    EXPECT_EQ(ProposedDelay, 0);
    EXPECT_EQ(typed, -37);
    EXPECT_EQ(Row(1), "delay value (reasonable: 100-300; calced: 0) =  -37");
    EXPECT_EQ(Machine.cursor_row, 2);
}

TEST(Calibration, TicksAreTheLowSixteenBitsOfTheCountSinceMidnight)
{
    // A tick lasts about 54,925.4 us, so 54,925 is still tick 0 and 54,926 is tick 1. One hour is
    // 65,543 ticks, which leaves 7 in sixteen bits; noon's 786,521 leaves 89.
    struct Case {
        const char* name;
        uint64_t time_of_day_us;
        int32_t ticks;
    };
    // 1193182 / 65536 ticks a second.
    const Case cases[] = {
        {      "midnight",                               0,               0},
        {"one tick later",                          54'926,               1},
        {"just before it",                          54'925,               0},
        {   "one hour in",      uint64_t{3600} * 1'000'000,   65543 - 65536},
        {          "noon", uint64_t{12} * 3600 * 1'000'000, 786'521 % 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformOptions options = testing::HeadlessOptions();
        options.headless.start_time_of_day_us = c.time_of_day_us;
        ASSERT_EQ(ConfigurePlatform(options), 0);
        EXPECT_EQ(ReadTicks(), c.ticks);
    }
}

TEST(Calibration, ElapsedTicksAreWrittenAtTheTopLeft)
{
    ASSERT_EQ(ConfigurePlatform(testing::HeadlessOptions()), 0);
    TimerStart();
    // Moves the base five ticks ahead of a clock that stands still, so the difference is negative.
    // TimerElapsed also writes it on the screen, so the call must come before the row is read.
    TimerBase += 5;
    EXPECT_EQ(TimerElapsed(), -5);
    EXPECT_EQ(Row(1), "-5");
    EXPECT_EQ(Machine.cursor_row, 2);
    EXPECT_EQ(Machine.cursor_column, 1);
}

TEST(Calibration, ProposesTwentyFiveThirdsOfTheTicksRounded)
{
    struct Case {
        const char* name;
        int32_t ticks;
        int32_t proposal;
    };
    // Rounding is to the nearest whole on both sides of zero: -50 / 3 gives -17, where truncation
    // would give -16.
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
    options.headless.key_at_frame = 1;
    // A start other than 0 shows that the workload sets its own: carried on from 55, the angle
    // would end at 2055 % 201 = 45, not 191.
    PentagramAngle = 55;
    ASSERT_EQ(testing::RunProgram(options), 0);
    EXPECT_EQ(PentagramAngle, 2000 % 201);
    EXPECT_EQ(DelayValue, 137);
    EXPECT_EQ(ProposedDelay, ProposeDelay(BenchmarkTicks));
}

} // namespace
} // namespace textdemo
