// The tube's picture: a whole 1440x1080 picture (what a window redraws when
// every line changes, as on the plasma), a typical changed band of three text
// rows, every frame of the show in order as the window draws it, and the
// 4:3 snapshots (a renderer made and a picture drawn, as the snapshot does).

#include <vector>

#include <benchmark/benchmark.h>

#include "platform/raster/crt.h"
#include "platform/raster/raster.h"
#include "platform/setup/font_file.h"

#include "show_frames.h"

namespace {

using textdemo::CrtRenderer;
using textdemo::CrtShape;

const textdemo::Font& BenchFont()
{
    static const textdemo::Font font = textdemo::LoadPictureFont("").value_or(textdemo::Font{});
    return font;
}

// The plasma with the road: a busy, colourful picture.
const std::vector<uint32_t>& PlasmaPicture()
{
    static const std::vector<uint32_t> picture = [] {
        textdemo::Raster raster(BenchFont(), false);
        raster.Update(textdemo::bench::ShowFrames()[2999].data(), true);
        return std::vector<uint32_t>(raster.Pixels(),
                                     raster.Pixels() + raster.Width() * raster.Height());
    }();
    return picture;
}

CrtShape Shape(const benchmark::State& state)
{
    return state.range(0) == 0 ? CrtShape::Flat : CrtShape::Curved;
}

void BM_CrtWholePicture(benchmark::State& state)
{
    CrtRenderer crt(720, 400, 1440, 1080, Shape(state));
    std::vector<uint32_t> out(1440u * 1080u);
    for (auto _ : state) {
        crt.Render(PlasmaPicture().data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CrtWholePicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Three text rows (48 lines) in the middle of the screen, turning from the
// plasma to its negative and back.
void BM_CrtChangedBand(benchmark::State& state)
{
    CrtRenderer crt(720, 400, 1440, 1080, Shape(state));
    std::vector<uint32_t> out(1440u * 1080u);
    std::vector<uint32_t> pictures[2] = {PlasmaPicture(), PlasmaPicture()};
    for (std::size_t i = 176 * 720; i < 224 * 720; ++i) {
        pictures[1][i] ^= 0xFFFFFF;
    }
    crt.Render(pictures[0].data(), out.data());
    int rows = 0;
    std::size_t k = 0;
    for (auto _ : state) {
        k ^= 1;
        const textdemo::RowSpan span = crt.RenderRows(pictures[k].data(), out.data(), 176, 224);
        rows = span.last - span.first;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["output rows"] = rows;
}
BENCHMARK(BM_CrtChangedBand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every frame of the show in order, each drawn from the last: the raster's
// changed rows and the tube's redraw of what they reach, as in the window.
void BM_CrtShowFrame(benchmark::State& state)
{
    const auto& frames = textdemo::bench::ShowFrames();
    textdemo::Raster raster(BenchFont(), false);
    CrtRenderer crt(720, 400, 1440, 1080, Shape(state));
    std::vector<uint32_t> out(1440u * 1080u);
    std::size_t k = 0;
    double rows = 0;
    double lines = 0;
    for (auto _ : state) {
        if (raster.Update(frames[k].data(), textdemo::BlinkVisible(k * 20'000))) {
            const textdemo::RowSpan span = crt.RenderRows(
                raster.Pixels(), out.data(), raster.ChangedFirstRow(), raster.ChangedLastRow());
            rows += span.last - span.first;
            lines += raster.ChangedLastRow() - raster.ChangedFirstRow();
        }
        benchmark::DoNotOptimize(out.data());
        k = (k + 1) % frames.size();
    }
    // On average a frame: the output rows redrawn, the raster's lines that
    // changed.
    state.counters["output rows"] = rows / static_cast<double>(state.iterations());
    state.counters["lines"] = lines / static_cast<double>(state.iterations());
}
// The whole show once per repetition, so that every run draws the same frames.
BENCHMARK(BM_CrtShowFrame)->Arg(0)->Arg(1)->Iterations(10568)->Unit(benchmark::kMicrosecond);

void BM_CrtSnapshot(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(1));
    const int height = width * 3 / 4;
    std::vector<uint32_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (auto _ : state) {
        CrtRenderer crt(720, 400, width, height, Shape(state));
        crt.Render(PlasmaPicture().data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CrtSnapshot)
    ->Args({0, 720})
    ->Args({1, 720})
    ->Args({0, 1440})
    ->Args({1, 1440})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
