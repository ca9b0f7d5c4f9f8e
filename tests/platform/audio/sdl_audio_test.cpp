// The audio-device sink on SDL's test drivers: `disk` writes what the device
// would play to a file, `dummy` plays nothing in real time. No sound card is
// needed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/audio_analysis.h"
#include "platform/audio/sinks.h"
#include "platform/audio/speaker_synth.h"
#include "platform/options.h"

namespace textdemo {
namespace {

using testing::SamplesAtMs;

// Sets SDL's audio environment for one test and puts back what was there.
class SdlAudio : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        std::remove(disk_file_.c_str());
        setenv("SDL_DISKAUDIOFILE", disk_file_.c_str(), 1);
        unsetenv("SDL_DISKAUDIODELAY");
    }

    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (saved_[i]) {
                setenv(kVariables[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(kVariables[i]);
            }
        }
        std::remove(disk_file_.c_str());
    }

    static void UseDriver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }

    bool DiskFileExists() const
    {
        std::FILE* file = std::fopen(disk_file_.c_str(), "rb");
        if (file != nullptr) {
            std::fclose(file);
        }
        return file != nullptr;
    }

    std::vector<float> DiskSamples() const
    {
        return testing::Pcm16Samples(testing::ReadBytes(disk_file_), 0);
    }

    static constexpr const char* kVariables[] = {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE",
                                                 "SDL_DISKAUDIODELAY"};
    std::vector<std::optional<std::string>> saved_;
    std::string disk_file_ = testing::UniqueTempPath(".raw");
};

void Wait(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The disk driver takes buffers at the pace of real time, as a sound card
// would, and writes them unchanged: 16-bit mono at 48 kHz.
TEST_F(SdlAudio, DevicePlaysTheToneAtTheVolume)
{
    struct Case {
        const char* name;
        int volume_percent;
        float gain;
    };
    const Case cases[] = {
        {   "full", 100,  1.0f},
        {"default",  50, 0.25f},
        {  "muted",   0,  0.0f},
    };
    UseDriver("disk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why_not;
        std::unique_ptr<ToneSink> device = MakeSdlToneSink(c.volume_percent, why_not);
        ASSERT_NE(device, nullptr) << why_not;
        device->SetTone(878, 0);
        Wait(250);
        EXPECT_TRUE(device->Close(0));
        device.reset();

        const std::vector<float> sound = DiskSamples();
        ASSERT_GT(sound.size(), SamplesAtMs(150));
        const auto peak = std::max_element(
            sound.begin(), sound.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
        if (c.gain == 0) {
            EXPECT_EQ(*peak, 0.0f);
            continue;
        }
        EXPECT_GT(std::abs(*peak), 0.45f * c.gain);
        EXPECT_LT(std::abs(*peak), 1.0f * c.gain);
        auto first = std::find_if(sound.begin(), sound.end(), [](float s) { return s != 0; });
        const auto start = static_cast<std::size_t>(first - sound.begin());
        EXPECT_NEAR(
            testing::MeasureToneHz(sound, start + SamplesAtMs(10), start + SamplesAtMs(150)),
            878.63, 0.5);
        // The close waits for the wave to end on an edge and the speaker to
        // come to rest, so the device stops on silence rather than in a click.
        EXPECT_TRUE(std::all_of(sound.end() - 256, sound.end(), [](float s) { return s == 0; }));
    }
}

TEST_F(SdlAudio, DummyDriverOpensPlaysAndCloses)
{
    UseDriver("dummy");
    std::string why_not;
    std::unique_ptr<ToneSink> device = MakeSdlToneSink(50, why_not);
    ASSERT_NE(device, nullptr) << why_not;
    for (uint16_t tone : {65, 0, 1866, 1866, 698}) {
        device->SetTone(tone, 0);
        Wait(15);
    }
    EXPECT_TRUE(device->Close(0));
}

// The disk driver drops its device when a write fails, as a sound card that
// is unplugged goes: the sink carries on taking tones and closes cleanly.
TEST_F(SdlAudio, DeviceLostDuringTheShowIsNoFailure)
{
    if (std::FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
    } else {
        GTEST_SKIP() << "no /dev/full here";
    }
    UseDriver("disk");
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    std::string why_not;
    std::unique_ptr<ToneSink> device = MakeSdlToneSink(100, why_not);
    ASSERT_NE(device, nullptr) << why_not;
    for (int tick = 0; tick < 20; ++tick) {
        device->SetTone(tick % 2 == 0 ? 878 : 0, 0);
        Wait(10);
    }
    EXPECT_TRUE(device->Close(0));
}

// Which sinks a start-up opens. With `disk` as SDL's driver an opened device
// shows as its output file.
TEST_F(SdlAudio, StartUpOpensTheDeviceOnlyWhenAsked)
{
    struct Case {
        const char* name;
        const char* driver;
        bool headless;
        AudioMode audio;
        bool device;
        bool note;
    };
    const Case cases[] = {
        {                "auto opens",           "disk", false, AudioMode::Auto,  true, false},
        {        "headless is silent",           "disk",  true, AudioMode::Auto, false, false},
        {            "none is silent",           "disk", false, AudioMode::None, false, false},
        {"no device: a note says why", "no-such-driver", false, AudioMode::Auto, false,  true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseDriver(c.driver);
        std::remove(disk_file_.c_str());
        PlatformOptions options;
        options.headless = c.headless;
        options.audio = c.audio;
        std::vector<std::unique_ptr<ToneSink>> sinks;
        std::string note;
        ASSERT_EQ(OpenToneSinks(options, sinks, note), 0);
        EXPECT_EQ(sinks.size(), c.device ? 1u : 0u);
        for (auto& sink : sinks) {
            sink->SetTone(440, 0);
            Wait(30);
            EXPECT_TRUE(sink->Close(0));
        }
        sinks.clear();
        EXPECT_EQ(DiskFileExists(), c.device);
        if (c.note) {
            EXPECT_EQ(note.rfind("textdemo: no sound: ", 0), 0u) << note;
            EXPECT_EQ(note.find('\n'), std::string::npos) << note;
        } else {
            EXPECT_EQ(note, "");
        }
    }
}

} // namespace
} // namespace textdemo
