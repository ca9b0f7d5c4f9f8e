// One pentagram step: the full redraw that the start-up calibration times
// 2000 times to propose the delay value.

#include <benchmark/benchmark.h>

#include "effects/pentagram.h"
#include "layers/system_layers.h"

namespace {

void BM_PentagramStep(benchmark::State& state)
{
    textdemo::PentagramInit();
    for (auto _ : state) {
        textdemo::PentagramStep();
        benchmark::DoNotOptimize(textdemo::PentagramLayer.Chars.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PentagramStep);

// The calibration's whole workload, for comparison with the BIOS tick (about
// 54.9 ms) that measures it.
void BM_CalibrationWorkload(benchmark::State& state)
{
    for (auto _ : state) {
        textdemo::PentagramInit();
        for (int pass = 1; pass <= 1000; ++pass) {
            textdemo::PentagramStep();
            textdemo::PentagramStep();
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel("2000 steps");
}
BENCHMARK(BM_CalibrationWorkload)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
