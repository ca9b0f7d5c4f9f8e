/*
 * Plays a small scene through RunScene on the headless platform and checks the order of a frame's
 * parts. The scene's callbacks append to the global Events log, each entry holding the countdown,
 * the time and the tone at the moment of the call. Configure has to come first in each fixture
 * test, because it sets up the platform, empties the log and gives the countdown and delay their
 * known values. The last test needs none of this and checks the frame wait as plain arithmetic.
 */
#include "driver/show.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layers/present.h"
#include "platform/backend.h"
#include "platform/machine.h"
#include "platform/setup/setup.h"
#include "support/show_runner.h"

namespace textdemo {
namespace {

std::vector<std::string> Events;
Layer Target;
Layer Source;

// Time is logged in milliseconds.
void Record(const std::string& what)
{
    Events.push_back(what + " countdown=" + std::to_string(FrameCountdown) +
                     " t=" + std::to_string(PlatformElapsedUs() / 1000) +
                     " tone=" + std::to_string(CurrentToneHz()));
}

// Clears both layers on every frame; otherwise the second frame would overlay and invert a picture
// that is already inverted.
void StepOne()
{
    Record("step1");
    ClearLayer(Target.Chars, Target.Colours);
    ClearLayer(Source.Chars, Source.Colours);
    Source.Chars[CellIndex(2, 2)] = 'S';
}
void StepTwo()
{
    Record("step2");
}
// Logs before it sets the tone, so the first entry still says 0 and 440 shows from the next step
// on.
void Tune()
{
    Record("tune");
    SpeakerTone(440);
}
void Before()
{
    Record("before");
}

bool AlwaysDone()
{
    return true;
}
int DoneCalls = 0;
// Answers false three times and true on the fourth call, so three frames run. The count is global
// and has to be zeroed before the scene starts.
bool DoneAfterThree()
{
    return ++DoneCalls > 3;
}

class FrameCycle : public ::testing::Test {
  protected:
    // A failed ASSERT here leaves only this function, and the test body would still go on.
    void Configure(uint32_t key_at_frame = 0)
    {
        PlatformOptions options = testing::HeadlessOptions();
        options.headless.key_at_frame = key_at_frame;
        ASSERT_EQ(ConfigurePlatform(options), 0);
        Events.clear();
        FrameCountdown = 100;
        DelayValue = 1000; // 100 ms a frame
        ClearLayer(Target.Chars, Target.Colours);
    }

    // GoogleTest builds a new fixture for each test, so a test may change the scene freely.
    Scene scene{
        .before = Before,
        .frames = 2,
        .steps = {                                                      StepOne,StepTwo                                                                      },
        .operations = {LayerOperation{LayerOperationKind::Overlay, &Target, &Source},
                  LayerOperation{LayerOperationKind::Invert, &Target, nullptr}},
        .output = &Target,
        .tune = Tune
    };
};

TEST_F(FrameCycle, RunsEachFrameInItsOrder)
{
    Configure();
    RunScene(scene);
    const std::vector<std::string> expected = {
        "before countdown=100 t=0 tone=0",
        // Steps see the frame before its presentation; the tune ticks after the wait.
        "step1 countdown=100 t=0 tone=0",
        "step2 countdown=100 t=0 tone=0",
        "tune countdown=99 t=100 tone=0",
        "step1 countdown=99 t=100 tone=440",
        "step2 countdown=99 t=100 tone=440",
        "tune countdown=98 t=200 tone=440",
    };
    EXPECT_EQ(Events, expected);
    EXPECT_EQ(SceneFrame, 2);
    // The overlay came before the inversion: the overlaid S became a window.
    EXPECT_EQ(VideoChar(Machine, 2, 2), ' ');
    EXPECT_EQ(VideoChar(Machine, 3, 3), 'X');
    EXPECT_EQ(VideoAttribute(Machine, 3, 3), 0);
}

TEST_F(FrameCycle, SceneWithoutOutputPresentsNothingButStillWaitsAndTicks)
{
    Configure();
    scene.output = nullptr;
    scene.frames = 3;
    ConsoleWrite("console text");
    RunScene(scene);
    // The countdown moves only with a presentation, while the three waits of 100 ms still pass.
    EXPECT_EQ(FrameCountdown, 100);
    EXPECT_EQ(PlatformElapsedUs(), 300'000u);
    EXPECT_EQ(VideoChar(Machine, 1, 1), 'c');
    EXPECT_EQ(Events.size(), 1u + 3 * 3);
}

TEST_F(FrameCycle, EndTestIsAskedBeforeEveryFrameTheFirstIncluded)
{
    Configure();
    // The end test takes the place of the frame count: frames is still 2, yet this run plays none
    // and the next plays three. The before callback runs once either way.
    scene.done = AlwaysDone;
    RunScene(scene);
    EXPECT_EQ(Events, std::vector<std::string>{"before countdown=100 t=0 tone=0"});

    Events.clear();
    DoneCalls = 0;
    scene.done = DoneAfterThree;
    RunScene(scene);
    EXPECT_EQ(Events.size(), 1u + 3 * 3);
    EXPECT_EQ(SceneFrame, 3);
}

TEST_F(FrameCycle, KeyPollEndsTheShowAtOnceWithStatusZero)
{
    Configure(3);
    SpeakerTone(700);
    ConsoleWrite("left on the console");
    scene.frames = 10;
    try {
        RunScene(scene);
        FAIL() << "the show did not end";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    // Two whole frames, then the poll of the third found the key.
    EXPECT_EQ(Events.size(), 1u + 2 * 3);
    // The tune left 440 Hz sounding in the first frame, so the silence comes from the ending
    // itself.
    EXPECT_EQ(CurrentToneHz(), 0);
    EXPECT_EQ(VideoChar(Machine, 1, 1), ' ');
}

TEST(FrameWaitMs, IsTheDelayValueDivTenHeldToSixteenBits)
{
    struct Case {
        int32_t delay_value;
        uint16_t ms;
    };
    // The division drops the remainder, so 305 gives 30. 655359 is the last value that fits, at
    // 65535; 655360 would give 65536, which wraps to 0 in sixteen bits unless held. Negative
    // values give no wait.
    const Case cases[] = {
        {        0,     0},
        {        9,     0},
        {      100,    10},
        {      305,    30},
        {       -5,     0},
        {     -100,     0},
        {   655350, 65535},
        {   655359, 65535},
        {   655360, 65535},
        {INT32_MAX, 65535},
        {INT32_MIN,     0}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay_value);
        EXPECT_EQ(FrameWaitMs(c.delay_value), c.ms);
    }
}

} // namespace
} // namespace textdemo
