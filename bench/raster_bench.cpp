// The raster over a whole headless show's frames: each frame drawn from the
// previous one's picture (only changed cells), beside a full redraw; and the
// 4:3 scale of a whole picture.

#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/raster/raster.h"
#include "platform/setup/font_file.h"

#include "show_frames.h"

namespace {

const std::vector<textdemo::bench::ShowFrame>& Frames()
{
    return textdemo::bench::ShowFrames();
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
