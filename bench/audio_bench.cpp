// The cost of the speaker's sound: synthesis per second of audio, and a whole
// show's WAV capture rendered on the headless machine.

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "driver/schedule.h"
#include "platform/audio/speaker_synth.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "platform/setup/setup.h"

namespace {

using namespace textdemo;

// Notes across the tunes' range, with rests, changed every few ticks and
// restated on every tick as the sequencer does.
constexpr std::array<uint16_t, 10> kPattern = {878, 698, 522, 1044, 65, 0, 130, 1866, 0, 349};
constexpr uint16_t kFrameMs = 20; // delay value 200
constexpr int kTicksPerRow = 4;
constexpr std::size_t kBlockFrames = 512; // one device buffer

// One second of sound in device-sized blocks, converted to 16-bit samples as
// the device's callback does.
void BM_SynthesiseOneSecond(benchmark::State& state)
{
    const auto shape = static_cast<SpeakerShape>(state.range(0));
    SpeakerSynth synth(shape);
    std::array<float, kBlockFrames> block{};
    std::array<int16_t, kBlockFrames> pcm{};
    std::size_t note = 0;
    for (auto _ : state) {
        for (std::size_t done = 0; done < kSampleRateHz; done += kBlockFrames) {
            // A block lasts 10.7 ms: a new note about every 80 ms.
            if (done % (8 * kBlockFrames) == 0) {
                synth.SetTone(kPattern[note++ % kPattern.size()]);
            }
            synth.Render(block.data(), block.size());
            for (std::size_t i = 0; i < block.size(); ++i) {
                pcm[i] = ToPcm16(block[i], 0.25f);
            }
            benchmark::DoNotOptimize(pcm.data());
        }
    }
    // Each iteration is one second of sound: CPU time per iteration, in
    // percent, is the share of a core that playing in real time takes.
    state.counters["core_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SynthesiseOneSecond)
    ->Arg(static_cast<int>(SpeakerShape::Flat))
    ->Arg(static_cast<int>(SpeakerShape::SmallSpeaker))
    ->ArgName("shape")
    ->Unit(benchmark::kMicrosecond);

// A show's length of frames at delay 200 (3.5 minutes of sound) through the
// seam, with --wav on the headless machine's virtual clock.
void BM_WavOfAShowHeadless(benchmark::State& state)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / "textdemo_audio_bench.wav").string();
    PlatformOptions options;
    options.headless.on = true;
    options.headless.start_time_of_day_us = 0;
    options.audio.wav_path = path;
    const uint32_t show_frames = ShowFrameCount();
    for (auto _ : state) {
        if (ConfigurePlatform(options) != 0) {
            state.SkipWithError("cannot create the WAV file");
            break;
        }
        for (uint32_t frame = 0; frame < show_frames; ++frame) {
            DelayMs(kFrameMs);
            SpeakerTone(kPattern[static_cast<std::size_t>(frame / kTicksPerRow) % kPattern.size()]);
        }
        try {
            ExitProgram(0);
        } catch (const ProgramExit&) {
        }
    }
    std::remove(path.c_str());
    state.counters["audio_s"] = show_frames * kFrameMs / 1000.0;
}
BENCHMARK(BM_WavOfAShowHeadless)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
