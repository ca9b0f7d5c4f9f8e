// The WAV capture through the platform seam, on the headless machine's
// virtual clock: the show's tone calls and waits, as its ticks make them.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/audio_analysis.h"
#include "platform/audio/speaker_synth.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "platform/setup/setup.h"
#include "support/files.h"
#include "support/process.h"
#include "support/show_runner.h"
#include "support/text_files.h"

namespace textdemo {
namespace {

using testing::MeasureToneHz;
using testing::SamplesAtMs;

class WavCapture : public ::testing::Test {
  protected:
    void TearDown() override
    {
        // Only what the test made: never a device such as /dev/full.
        if (path_.starts_with(::testing::TempDir())) {
            std::remove(path_.c_str());
        }
    }

    PlatformOptions Options() const
    {
        PlatformOptions options = testing::HeadlessOptions();
        options.audio.wav_path = path_;
        return options;
    }

    // The show's end path: every sink is silenced and closed.
    static int Exit()
    {
        try {
            ExitProgram(0);
        } catch (const ProgramExit& exit) {
            return exit.code;
        }
    }

    std::vector<uint8_t> Bytes() const { return testing::ReadBytes(path_); }

    std::string path_ = testing::TempPath(".wav");
};

// Each tick of the first tune restates its note after the frame's wait;
// 9 ticks of 20 ms make one 180 ms row. Each tick is a frame drawn, which the
// file must hear of to be kept.
void PlayRow(uint16_t frequency_hz, int ticks, uint16_t frame_ms)
{
    for (int tick = 0; tick < ticks; ++tick) {
        FrameDrawn();
        SpeakerTone(frequency_hz);
        DelayMs(frame_ms);
    }
}

TEST_F(WavCapture, HoldsTheTonesOnTheShowsClock)
{
    ASSERT_EQ(ConfigurePlatform(Options()), 0);
    PlayRow(878, 9, 20);
    PlayRow(698, 9, 20);
    SpeakerOff();
    DelayMs(100);
    PlayRow(1044, 2, 20);
    ASSERT_EQ(Exit(), 0);

    const std::vector<uint8_t> bytes = Bytes();
    ASSERT_EQ(bytes.size(), 44u + 2 * SamplesAtMs(500));
    using testing::Le16;
    using testing::Le32;
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(bytes, 16), 16u);
    EXPECT_EQ(Le16(bytes, 20), 1u); // PCM
    EXPECT_EQ(Le16(bytes, 22), 1u); // mono
    EXPECT_EQ(Le32(bytes, 24), 48'000u);
    EXPECT_EQ(Le32(bytes, 28), 96'000u);
    EXPECT_EQ(Le16(bytes, 32), 2u);
    EXPECT_EQ(Le16(bytes, 34), 16u);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44);

    const std::vector<float> sound = testing::Pcm16Samples(bytes, 44);
    EXPECT_NEAR(MeasureToneHz(sound, SamplesAtMs(5), SamplesAtMs(178)), 878.63, 0.3);
    EXPECT_NEAR(MeasureToneHz(sound, SamplesAtMs(185), SamplesAtMs(358)), PitToneHz(698), 0.3);
    // The rest: the wave ends on its next edge and the speaker's tail dies
    // away; then nothing until the next note, which starts on its tick.
    auto rest_begin = sound.begin() + static_cast<long>(SamplesAtMs(385));
    auto rest_end = sound.begin() + static_cast<long>(SamplesAtMs(460));
    EXPECT_TRUE(std::all_of(rest_begin, rest_end, [](float s) { return s == 0; }));
    EXPECT_NE(sound[SamplesAtMs(460) + 10], 0.0f);
    EXPECT_NEAR(MeasureToneHz(sound, SamplesAtMs(462), sound.size()), PitToneHz(1044), 1.0);
}

TEST_F(WavCapture, LengthFollowsTheClock)
{
    struct Case {
        const char* name;
        int frames;
        uint16_t frame_ms;
        std::size_t samples;
    };
    const Case cases[] = {
        {"frames of no wait", 50,  0,     0},
        {      "1 ms frames",  7,  1,   336},
        {     "20 ms frames", 25, 20, 24000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ConfigurePlatform(Options()), 0);
        PlayRow(523, c.frames, c.frame_ms);
        ASSERT_EQ(Exit(), 0);
        const std::vector<uint8_t> bytes = Bytes();
        EXPECT_EQ(bytes.size(), 44 + 2 * c.samples);
        EXPECT_EQ(testing::Le32(bytes, 40), 2 * c.samples);
    }
}

// Before the first frame the file holds only the prompt's silence: a run
// that ends there keeps none, even after a long wait, and fails as a capture
// that was asked for and not made. The clip's first frame is the first that
// counts.
TEST_F(WavCapture, ARunEndedBeforeItsFirstFrameLeavesNoFile)
{
    struct Case {
        const char* name;
        uint16_t wait_ms;
        std::optional<FrameClip> clip;
        int frames;
        const char* before;
    };
    const Case cases[] = {
        {                "at once",   0,              {}, 0,        "its"},
        {      "after a long wait", 900,              {}, 0,        "its"},
        {"a clip that never began",  20, FrameClip{5, 9}, 4, "the clip's"},
    };
    const std::filesystem::path dir = testing::EmptyFolder("-wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path_ = (dir / "sound.wav").string();
        PlatformOptions options = Options();
        options.show.clip = c.clip;
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(ConfigurePlatform(options), 0);
        SpeakerTone(523);
        DelayMs(c.wait_ms);
        PlayRow(523, c.frames, 20);
        EXPECT_EQ(Exit(), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "textdemo: " + path_ + ": not written: the run ended before " + c.before +
                      " first frame\n");
        EXPECT_EQ(testing::Listing(dir), std::vector<std::string>{});
    }
    std::filesystem::remove_all(dir);
}

TEST_F(WavCapture, FileThatCannotBeCreatedStopsTheStart)
{
    path_ = testing::TempPath("-no-such-directory/textdemo.wav");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ConfigurePlatform(Options()), 1);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("cannot create " + path_), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

// A full disk is said at the change of tone that finds it, once; the sound
// is closed there and the show goes on to its end, which has status 1.
TEST_F(WavCapture, LostOutputIsSaidAtOnceAndTheShowGoesOnToStatusOne)
{
    if (std::FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
    } else {
        GTEST_SKIP() << "no /dev/full here";
    }
    path_ = "/dev/full";
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(ConfigurePlatform(Options()), 0);
    int tones = 0;
    std::optional<int> ended;
    try {
        for (; tones < 50; ++tones) {
            PlayRow(878, 1, 20);
        }
    } catch (const ProgramExit& exit) {
        ended = exit.code;
    }
    EXPECT_FALSE(ended) << "the show ended with " << *ended;
    EXPECT_EQ(tones, 50);
    EXPECT_EQ(Exit(), 1);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("cannot write /dev/full"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

} // namespace
} // namespace textdemo
