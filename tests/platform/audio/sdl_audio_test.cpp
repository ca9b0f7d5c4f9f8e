// The audio-device sink on SDL's test drivers: `disk` writes what the device
// would play to a file, `dummy` plays nothing in real time. No sound card is
// needed.

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/audio/audio_analysis.h"
#include "platform/audio/sinks.h"
#include "platform/audio/speaker_synth.h"
#include "platform/options.h"
#include "support/files.h"

namespace textdemo {
namespace {

using testing::SamplesAtMs;

// The device's own samples, as the disk driver wrote them: signed 16-bit in
// the machine's order, the format the sink opens the device in.
std::vector<int16_t> Pcm16(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    return samples;
}

// Whether the samples are what the synthesiser renders for the tones set, in
// order, at the gain, as the device takes them: a buffer of
// kDeviceBufferFrames at a time, each rendered with the tone set last before
// it began. Which buffer took up which tone depends on the device's timing,
// so the tones' places are searched for: every buffer must be the
// synthesiser's to the sample, a tone may be passed over (set and replaced
// within one buffer), none is taken up out of order. The device may also
// begin with buffers of silence it played before it was started, which the
// synthesiser never rendered. With `to_the_end`, the last buffer is rendered
// after the last tone and leaves the synthesiser quiet: the device was
// stopped on silence.
class DeviceMatch {
  public:
    DeviceMatch(const std::vector<int16_t>& samples, std::vector<uint16_t> tones, float gain,
                bool to_the_end)
        : samples_(samples), tones_(std::move(tones)), gain_(gain), to_the_end_(to_the_end)
    {
        // Silent before the first tone, and after the close.
        tones_.insert(tones_.begin(), 0);
        if (to_the_end_) {
            tones_.push_back(0);
        }
    }

    // Empty when the samples match; else where the best alignment failed.
    std::string Mismatch()
    {
        const std::size_t buffers = samples_.size() / kDeviceBufferFrames;
        if (buffers == 0 || samples_.size() % kDeviceBufferFrames != 0) {
            return "not whole buffers: " + std::to_string(samples_.size()) + " samples";
        }
        std::size_t unstarted = 0;
        while (unstarted < buffers && Silent(unstarted)) {
            ++unstarted;
        }
        for (std::size_t skipped = 0; skipped <= unstarted && skipped < buffers; ++skipped) {
            if (Match(skipped, 0, SpeakerSynth(), 0)) {
                return "";
            }
        }
        return "no alignment; the best matched " +
               std::to_string(best_sample_ / kDeviceBufferFrames) + " of " +
               std::to_string(buffers) + " buffers, then " + best_failure_;
    }

  private:
    bool Silent(std::size_t buffer) const
    {
        const auto begin =
            samples_.begin() + static_cast<std::ptrdiff_t>(buffer * kDeviceBufferFrames);
        return std::all_of(begin, begin + kDeviceBufferFrames, [](int16_t s) { return s == 0; });
    }

    // Buffers from `buffer` on, the tone at `index` of tones_ sounding.
    bool Match(std::size_t buffer, std::size_t index, const SpeakerSynth& synth, uint16_t playing)
    {
        if (buffer * kDeviceBufferFrames == samples_.size()) {
            if (!to_the_end_ || (index + 1 == tones_.size() && synth.Quiet())) {
                return true;
            }
            Note(samples_.size(), "the device stopped before the last tone's silence came to rest");
            return false;
        }
        for (std::size_t next = index; next < tones_.size(); ++next) {
            SpeakerSynth trial = synth;
            uint16_t trial_playing = playing;
            // As the sink does: restating the tone that sounds changes nothing.
            if (tones_[next] != trial_playing) {
                trial.SetTone(tones_[next]);
                trial_playing = tones_[next];
            }
            std::array<float, kDeviceBufferFrames> rendered{};
            trial.Render(rendered.data(), rendered.size());
            const std::size_t at = buffer * kDeviceBufferFrames;
            std::size_t differ = kDeviceBufferFrames;
            for (std::size_t i = 0; i < kDeviceBufferFrames; ++i) {
                if (ToPcm16(rendered[i], gain_) != samples_[at + i]) {
                    differ = i;
                    break;
                }
            }
            if (differ < kDeviceBufferFrames) {
                Note(at + differ, "sample " + std::to_string(at + differ) + " is " +
                                      std::to_string(samples_[at + differ]) +
                                      ", the synthesiser's " +
                                      std::to_string(ToPcm16(rendered[differ], gain_)) + " at " +
                                      std::to_string(tones_[next]) + " Hz");
                continue;
            }
            if (Match(buffer + 1, next, trial, trial_playing)) {
                return true;
            }
        }
        return false;
    }

    // Keeps the failure of the alignment that matched the most samples.
    void Note(std::size_t sample, const std::string& failure)
    {
        if (best_failure_.empty() || sample > best_sample_) {
            best_sample_ = sample;
            best_failure_ = failure;
        }
    }

    const std::vector<int16_t>& samples_;
    std::vector<uint16_t> tones_;
    float gain_;
    bool to_the_end_;
    std::size_t best_sample_ = 0;
    std::string best_failure_;
};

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

    std::vector<int16_t> DiskPcm() const { return Pcm16(testing::ReadBytes(disk_file_)); }

    static constexpr const char* kVariables[] = {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE",
                                                 "SDL_DISKAUDIODELAY"};
    std::vector<std::optional<std::string>> saved_;
    std::string disk_file_ = testing::TempPath(".raw");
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
        EXPECT_EQ(DeviceMatch(DiskPcm(), {878}, c.gain, true).Mismatch(), "");
    }
}

// Tones that change faster than the device takes buffers, a rest and a tone
// restated among them: the device is given exactly what the synthesiser
// renders for them, in order, ending on silence.
TEST_F(SdlAudio, DeviceIsGivenEveryToneAsSynthesised)
{
    UseDriver("disk");
    std::string why_not;
    std::unique_ptr<ToneSink> device = MakeSdlToneSink(50, why_not);
    ASSERT_NE(device, nullptr) << why_not;
    const std::vector<uint16_t> tones = {65, 0, 1866, 1866, 698};
    for (uint16_t tone : tones) {
        device->SetTone(tone, 0);
        Wait(15);
    }
    EXPECT_TRUE(device->Close(0));
    device.reset();
    const std::vector<int16_t> sound = DiskPcm();
    ASSERT_GT(sound.size(), SamplesAtMs(60));
    EXPECT_EQ(DeviceMatch(sound, tones, VolumeGain(50), true).Mismatch(), "");
}

// A sound card unplugged during the show, played by a pipe whose reader
// goes: the device had the tone as synthesised until then, and the sink
// carries on taking tones, reports no failure and closes at once. The sound
// was never output that anyone keeps, so its loss does not fail the run.
TEST_F(SdlAudio, DeviceLostDuringTheShowIsNoFailure)
{
    const std::string pipe_path = testing::TempPath(".fifo");
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
    // Opened before the device so that the driver's open does not wait for a
    // reader; then read with waits.
    int reader = open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETFL, 0);
    // The device's write into the pipe after the reader has gone must fail
    // with an error, as the program has it, not end the test.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);

    UseDriver("disk");
    setenv("SDL_DISKAUDIOFILE", pipe_path.c_str(), 1);
    std::string why_not;
    std::unique_ptr<ToneSink> device = MakeSdlToneSink(100, why_not);
    EXPECT_NE(device, nullptr) << why_not;
    // Sixteen buffers, about 170 ms of sound.
    const std::size_t wanted = 16 * kDeviceBufferFrames * sizeof(int16_t);
    std::vector<uint8_t> heard;
    if (device != nullptr) {
        device->SetTone(878, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (heard.size() < wanted && std::chrono::steady_clock::now() < deadline) {
            pollfd in{reader, POLLIN, 0};
            if (poll(&in, 1, 100) <= 0) {
                continue;
            }
            uint8_t bytes[4096];
            ssize_t count = read(reader, bytes, std::min(sizeof bytes, wanted - heard.size()));
            if (count <= 0) {
                break;
            }
            heard.insert(heard.end(), bytes, bytes + count);
        }
    }
    close(reader);
    if (device != nullptr) {
        for (int tick = 0; tick < 20; ++tick) {
            device->SetTone(tick % 2 == 0 ? 878 : 0, 0);
            EXPECT_TRUE(device->Ok());
            Wait(10);
        }
        const auto closing = std::chrono::steady_clock::now();
        EXPECT_TRUE(device->Close(0));
        EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));
        device.reset();
    }
    sigaction(SIGPIPE, &before, nullptr);
    std::remove(pipe_path.c_str());

    ASSERT_EQ(heard.size(), wanted);
    EXPECT_EQ(DeviceMatch(Pcm16(heard), {878}, 1.0f, false).Mismatch(), "");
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
        options.headless.on = c.headless;
        options.audio.mode = c.audio;
        std::vector<std::unique_ptr<ToneSink>> sinks;
        std::string note;
        ASSERT_EQ(OpenToneSinks(options, nullptr, sinks, note), 0);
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
