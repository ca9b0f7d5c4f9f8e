// The music of a whole headless show, captured as a WAV file on the virtual
// clock: the tunes as the frame cycle ticks them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "driver/schedule.h"
#include "platform/audio/audio_analysis.h"
#include "platform/audio/speaker_synth.h"
#include "support/files.h"
#include "support/show_runner.h"

namespace textdemo {
namespace {

using testing::MeasureToneHz;
using testing::SamplesAtMs;

TEST(WholeShowWav, HoldsBothTunesOnTheShowsClock)
{
    PlatformOptions options = testing::HeadlessOptions("200");
    options.audio.wav_path = testing::TempPath(".wav");
    ASSERT_EQ(testing::RunProgram(options), 0);
    const std::vector<uint8_t> bytes = testing::ReadBytes(options.audio.wav_path);
    std::remove(options.audio.wav_path.c_str());
    const std::vector<float> sound = testing::Pcm16Samples(bytes, 44);

    // Every frame of the show, 20 ms each.
    EXPECT_EQ(sound.size(), SamplesAtMs(ShowFrameCount() * 20.0));

    // Nothing sounds before the first frame's tick, at 20 ms; then row 1 of
    // the first tune (twice 439 Hz) for 180 ms and row 2 (twice 349 Hz).
    EXPECT_TRUE(std::all_of(sound.begin(), sound.begin() + static_cast<long>(SamplesAtMs(19)),
                            [](float s) { return s == 0; }));
    EXPECT_NEAR(MeasureToneHz(sound, SamplesAtMs(25), SamplesAtMs(198)), PitToneHz(878), 0.3);
    EXPECT_NEAR(PitToneHz(878), 878.6, 0.1);
    EXPECT_NEAR(MeasureToneHz(sound, SamplesAtMs(205), SamplesAtMs(378)), PitToneHz(698), 0.3);

    // Scene 6 starts the second tune at frame 3453: 65 Hz for four ticks,
    // then rests for eight (ticks 5 to 12), silent once the tail has died.
    const double tick_one_ms = 3453 * 20.0;
    EXPECT_NEAR(MeasureToneHz(sound, SamplesAtMs(tick_one_ms + 2), SamplesAtMs(tick_one_ms + 78)),
                PitToneHz(65), 0.5);
    const double rest_ms = tick_one_ms + 4 * 20;
    EXPECT_TRUE(std::all_of(sound.begin() + static_cast<long>(SamplesAtMs(rest_ms + 50)),
                            sound.begin() + static_cast<long>(SamplesAtMs(rest_ms + 158)),
                            [](float s) { return s == 0; }));
}

} // namespace
} // namespace textdemo
