// The web page of a whole headless show (delay 200, seed 1): how long
// making the page takes and how large it comes out; the program's page (the
// engine, which computes the frames in the browser) and, for comparison, a
// page that holds the recorded frames (as the tests' pattern pages do, and
// as the program's page did before it held the engine).

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "driver/show.h"
#include "platform/options.h"
#include "platform/setup/font_file.h"
#include "platform/setup/setup.h"
#include "platform/web/html_page.h"

namespace {

textdemo::PlatformOptions ShowOptions()
{
    textdemo::PlatformOptions options;
    options.headless.on = true;
    options.show.delay_entry = "200";
    options.show.seed = 1;
    options.headless.start_time_of_day_us = uint64_t{12} * 3600 * 1'000'000;
    return options;
}

std::string TempPath(const char* ending)
{
    return (std::filesystem::temp_directory_path() /
            ("textdemo-page-bench-" + std::to_string(getpid()) + ending))
        .string();
}

// ProgramExit is an accepted way for the show to end, so it is caught here and the bench goes on.
// If the configuration fails, nothing runs and nothing is reported: a caller notices by the file
// it expected.
void RunShowWith(const textdemo::PlatformOptions& options)
{
    if (textdemo::ConfigurePlatform(options) == 0) {
        try {
            textdemo::RunShow();
        } catch (const textdemo::ProgramExit&) {
        }
    }
}

const std::vector<uint8_t>& Frames()
{
    static const std::vector<uint8_t> frames = [] {
        textdemo::PlatformOptions options = ShowOptions();
        options.dumps.frames_path = TempPath(".bin");
        RunShowWith(options);
        std::ifstream in(options.dumps.frames_path, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
        std::remove(options.dumps.frames_path.c_str());
        return bytes;
    }();
    return frames;
}

// The frames as the page records them, 20 ms apart as at delay 200.
textdemo::PageRecording Record()
{
    textdemo::PageRecording recording;
    const std::vector<uint8_t>& frames = Frames();
    // A frame is 4000 bytes, and an incomplete one at the end is left out: 10,000 bytes would give
    // frames at 0 and 4000, timed 0 and 20,000 us.
    for (std::size_t at = 0, k = 0; at + 4000 <= frames.size(); at += 4000, ++k) {
        recording.Frame(frames.data() + at, k * 20'000);
    }
    return recording;
}

void BM_RecordFrames(benchmark::State& state)
{
    // Calling Frames() ahead of the loop keeps the run of the show out of the measured time.
    const auto frames = static_cast<int64_t>(Frames().size() / 4000);
    for (auto _ : state) {
        textdemo::PageRecording recording = Record();
        benchmark::DoNotOptimize(recording);
    }
    // items_per_second: frames recorded a second.
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_RecordFrames)->Unit(benchmark::kMillisecond);

void BM_BuildPage(benchmark::State& state)
{
    const textdemo::PageRecording recording = Record();
    std::optional<textdemo::Font> font = textdemo::LoadPictureFont("");
    if (!font) {
        state.SkipWithError("no font");
        return;
    }
    std::size_t page_bytes = 0;
    for (auto _ : state) {
        std::optional<std::string> page =
            textdemo::BuildPage(recording, 211'360'000, *font, false, {});
        page_bytes = page ? page->size() : 0;
        benchmark::DoNotOptimize(page);
    }
    const std::vector<uint8_t> stream = recording.Stream(211'360'000);
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
    state.counters["deflated_bytes"] = static_cast<double>(textdemo::Deflate(stream)->size());
    state.counters["page_bytes"] = static_cast<double>(page_bytes);
}
BENCHMARK(BM_BuildPage)->Unit(benchmark::kMillisecond);

void BM_BuildEnginePage(benchmark::State& state)
{
    std::optional<textdemo::Font> font = textdemo::LoadPictureFont("");
    if (!font) {
        state.SkipWithError("no font");
        return;
    }
    textdemo::PageRun run;
    run.seed = 1;
    run.delay = 200;
    run.frames = static_cast<uint32_t>(Frames().size() / 4000);
    std::size_t page_bytes = 0;
    for (auto _ : state) {
        std::string page = textdemo::BuildEnginePage(run, *font, false, {});
        page_bytes = page.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["page_bytes"] = static_cast<double>(page_bytes);
}
BENCHMARK(BM_BuildEnginePage)->Unit(benchmark::kMillisecond);

// The whole program path: the headless show with --html, the page written.
void BM_HtmlOfAShowHeadless(benchmark::State& state)
{
    textdemo::PlatformOptions options = ShowOptions();
    options.page.path = TempPath(".html");
    for (auto _ : state) {
        RunShowWith(options);
    }
    state.counters["page_bytes"] =
        static_cast<double>(std::filesystem::file_size(options.page.path));
    std::remove(options.page.path.c_str());
}
BENCHMARK(BM_HtmlOfAShowHeadless)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
