// The raster over a whole headless show's frames: each frame drawn from the
// previous one's picture (only changed cells), beside a full redraw; and the
// 4:3 scale of a whole picture.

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
#include "platform/raster/raster.h"
#include "platform/setup/font_file.h"
#include "platform/setup/setup.h"

namespace {

using Frame = std::vector<uint8_t>;

std::vector<Frame> ShowFrames()
{
    std::string path = (std::filesystem::temp_directory_path() /
                        ("textdemo-raster-bench-" + std::to_string(getpid()) + ".bin"))
                           .string();
    textdemo::PlatformOptions options;
    options.headless = true;
    options.delay_entry = "200";
    options.seed = 1;
    options.start_time_of_day_us = uint64_t{12} * 3600 * 1'000'000;
    options.frames_path = path;
    if (textdemo::ConfigurePlatform(options) == 0) {
        try {
            textdemo::RunShow();
        } catch (const textdemo::ProgramExit&) {
        }
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(path.c_str());
    std::vector<Frame> frames(bytes.size() / textdemo::kVideoBytes);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        frames[k].assign(bytes.data() + k * textdemo::kVideoBytes,
                         bytes.data() + (k + 1) * textdemo::kVideoBytes);
    }
    return frames;
}

const std::vector<Frame>& Frames()
{
    static const std::vector<Frame> frames = ShowFrames();
    return frames;
}

const textdemo::Font& BenchFont()
{
    static const textdemo::Font font = textdemo::LoadPictureFont("").value_or(textdemo::Font{});
    return font;
}

// One iteration is one frame of the show, in order, at 50 frames a second
// of show time (the blink phase turns as it does in the show).
void BM_RasterShowFrame(benchmark::State& state)
{
    const auto& frames = Frames();
    textdemo::Raster raster(BenchFont(), false);
    std::size_t k = 0;
    uint64_t cells = 0;
    for (auto _ : state) {
        bool changed = raster.Update(frames[k].data(), textdemo::BlinkVisible(k * 20'000));
        benchmark::DoNotOptimize(changed);
        k = (k + 1) % frames.size();
        ++cells;
    }
    state.SetItemsProcessed(static_cast<int64_t>(cells));
}
BENCHMARK(BM_RasterShowFrame);

// Every frame drawn whole, as a raster without memory of the last frame would.
void BM_RasterFullRedraw(benchmark::State& state)
{
    const auto& frames = Frames();
    std::size_t k = 0;
    for (auto _ : state) {
        textdemo::Raster raster(BenchFont(), false);
        benchmark::DoNotOptimize(raster.Update(frames[k].data(), true));
        k = (k + 1) % frames.size();
    }
}
BENCHMARK(BM_RasterFullRedraw);

void BM_SharpScale4To3(benchmark::State& state)
{
    textdemo::Raster raster(BenchFont(), false);
    raster.Update(Frames()[3000].data(), true);
    textdemo::SharpScaler scaler(720, 400, 1440, 1080);
    std::vector<uint32_t> out(1440 * 1080);
    for (auto _ : state) {
        scaler.Scale(raster.Pixels(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SharpScale4To3);

} // namespace

BENCHMARK_MAIN();
