#include "music/sequencer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/backend.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "platform/setup/setup.h"

namespace textdemo {
namespace {

// The sequencer as the show's start-up leaves it, on a silent headless
// machine.
class Sequencer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        PlatformOptions options;
        options.headless.on = true;
        ASSERT_EQ(ConfigurePlatform(options), 0);
        SpeakerOff();
        TuneASpeed = kTuneASpeedAtStart;
        TuneBSpeed = kTuneBSpeedAtStart;
        MusicCounter = 0;
        PitchToggle = 0;
    }

    // The tone after each of count ticks.
    static std::vector<uint16_t> Ticks(void (*tick)(), int count)
    {
        std::vector<uint16_t> tones;
        for (int i = 0; i < count; ++i) {
            tick();
            tones.push_back(CurrentToneHz());
        }
        return tones;
    }
};

TEST_F(Sequencer, PlayNoteStartsPositiveFrequenciesAndSilencesTheRest)
{
    struct Case {
        const char* name;
        int32_t frequency_hz;
        uint16_t tone_hz;
    };
    const Case cases[] = {
        {   "lowest tune note",   65,   65},
        {  "highest tune note", 1866, 1866},
        {    "zero is silence",    0,    0},
        {"negative is silence",   -5,    0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpeakerTone(440);
        PlayNote(c.frequency_hz);
        EXPECT_EQ(CurrentToneHz(), c.tone_hz);
    }
}

TEST_F(Sequencer, TuneAHoldsEachRowForNineTicksAndLetsOnesRingOn)
{
    std::vector<uint16_t> tones = Ticks(TickTuneA, 18);
    for (int tick = 1; tick <= 9; ++tick) {
        EXPECT_EQ(tones[tick - 1], 878) << "tick " << tick;
    }
    for (int tick = 10; tick <= 18; ++tick) {
        EXPECT_EQ(tones[tick - 1], 698) << "tick " << tick;
    }
    // Row 3 holds 1: it must not touch the speaker at all, not even to
    // restate the note before it.
    SpeakerTone(123);
    tones = Ticks(TickTuneA, 9);
    for (int tick = 19; tick <= 27; ++tick) {
        EXPECT_EQ(tones[tick - 19], 123) << "tick " << tick;
    }
    EXPECT_EQ(MusicCounter, 27);
    // Row 4 restates on every one of its ticks.
    TickTuneA();
    EXPECT_EQ(CurrentToneHz(), 522);
    SpeakerTone(123);
    TickTuneA();
    EXPECT_EQ(CurrentToneHz(), 522);
}

TEST_F(Sequencer, TuneAWrapsAfterOnePassAndFlipsThePitchFactor)
{
    std::vector<uint16_t> tones = Ticks(TickTuneA, 1152);
    // Row 112's note (349 Hz) sounds from tick 1000 through the sixteen
    // rows of 1 up to the end of the pass: 153 ticks.
    EXPECT_EQ(tones[998], 2 * 391);
    for (int tick = 1000; tick <= 1152; ++tick) {
        ASSERT_EQ(tones[tick - 1], 698) << "tick " << tick;
    }
    EXPECT_EQ(MusicCounter, 1152);
    EXPECT_EQ(PitchToggle, 0);

    TickTuneA();
    EXPECT_EQ(MusicCounter, 1);
    EXPECT_EQ(PitchToggle, 1);
    EXPECT_EQ(CurrentToneHz(), 1317);

    // The second pass plays at factor 3, and the next wrap goes back to 2.
    tones = Ticks(TickTuneA, 1152);
    EXPECT_EQ(tones[9], 3 * 349);
    EXPECT_EQ(tones[1150], 3 * 349);
    EXPECT_EQ(PitchToggle, 0);
    EXPECT_EQ(tones[1151], 878);
}

TEST_F(Sequencer, TuneBRestatesEveryTickAndRestsOnZero)
{
    ResetTune();
    TickTuneB();
    EXPECT_EQ(CurrentToneHz(), 65);
    // Ticks 2 to 4 repeat row 1, restarting it even if something else sounds.
    for (int tick = 2; tick <= 4; ++tick) {
        SpeakerTone(999);
        TickTuneB();
        EXPECT_EQ(CurrentToneHz(), 65) << "tick " << tick;
    }
    for (int tick = 5; tick <= 12; ++tick) {
        SpeakerTone(999);
        TickTuneB();
        EXPECT_EQ(CurrentToneHz(), 0) << "tick " << tick;
    }
    TickTuneB();
    EXPECT_EQ(CurrentToneHz(), 522);
}

TEST_F(Sequencer, TuneBWrapsWithoutTouchingThePitchFactor)
{
    PitchToggle = 1;
    std::vector<uint16_t> tones = Ticks(TickTuneB, 385);
    EXPECT_EQ(tones[380], 0);  // tick 381, row 96, a rest
    EXPECT_EQ(tones[383], 0);  // tick 384, the end of the pass
    EXPECT_EQ(tones[384], 65); // tick 385, row 1 again
    EXPECT_EQ(MusicCounter, 1);
    EXPECT_EQ(PitchToggle, 1);
    // Rows 81 and 33 are the only ones that differ between the two halves.
    EXPECT_EQ(tones[4 * 80], 493);
    EXPECT_EQ(tones[4 * 32], 439);
}

TEST_F(Sequencer, ResetTuneRestartsAtRowOneAndKeepsFactorAndTone)
{
    Ticks(TickTuneA, 1153 + 100);
    ASSERT_EQ(PitchToggle, 1);
    const uint16_t sounding = CurrentToneHz();

    ResetTune();
    EXPECT_EQ(MusicCounter, 0);
    EXPECT_EQ(PitchToggle, 1);
    EXPECT_EQ(CurrentToneHz(), sounding);

    // No wrap on the way from 0 to 1, so the factor stays at 3.
    TickTuneA();
    EXPECT_EQ(MusicCounter, 1);
    EXPECT_EQ(PitchToggle, 1);
    EXPECT_EQ(CurrentToneHz(), 1317);

    // And the other tune starts at its row 1 too.
    Ticks(TickTuneA, 50);
    ResetTune();
    TickTuneB();
    EXPECT_EQ(MusicCounter, 1);
    EXPECT_EQ(CurrentToneHz(), 65);
}

} // namespace
} // namespace textdemo
