// The whole show rendered headless into a video file at the default picture
// size, in each container: the time it takes against the show's 211 s.

#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "driver/schedule.h"
#include "driver/show.h"
#include "platform/options.h"
#include "platform/setup/setup.h"

namespace {

// Each iteration configures the platform and plays the show to its end, overwriting the same file.
// The three registrations differ only in the ending, so the path alone selects the container.
void BM_WholeShowVideo(benchmark::State& state, const char* ending)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("textdemo-video-bench-" + std::to_string(getpid()) + ending))
                                 .string();
    for (auto _ : state) {
        textdemo::PlatformOptions options;
        options.headless.on = true;
        options.show.delay_entry = "200";
        options.show.seed = 1;
        // Noon in microseconds is 43,200,000,000, beyond 32 bits, so the product starts from a
        // 64-bit operand.
        options.headless.start_time_of_day_us = uint64_t{12} * 3600 * 1'000'000;
        options.video.path = path;
        options.show.show_frames = textdemo::ShowFrameCount();
        int status = textdemo::ConfigurePlatform(options);
        if (status == 0) {
            // The show can end by returning, which leaves status at 0, or by throwing ProgramExit,
            // whose code replaces it.
            try {
                textdemo::RunShow();
            } catch (const textdemo::ProgramExit& exit) {
                status = exit.code;
            }
        }
        if (status != 0) {
            state.SkipWithError("the show did not end with status 0");
            break;
        }
    }
    // The error_code overloads keep a missing file from throwing. The size has to be read before
    // the file is removed.
    std::error_code error;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path, error)) / 1e6;
    std::filesystem::remove(path, error);
    // Show seconds rendered per second of wall time, at 0.02 s a frame: 10550 frames are 211 s, so
    // a 10 s run gives 21.1.
    state.counters["x_real_time"] = benchmark::Counter(textdemo::ShowFrameCount() * 0.02 *
                                                           static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_WholeShowVideo, mp4, ".mp4")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeShowVideo, mkv, ".mkv")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeShowVideo, webm, ".webm")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
