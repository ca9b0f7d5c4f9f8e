// Times the plasma step, the heaviest of the show, beside the plain per-cell
// computation it replaces. Before timing, both are checked to give identical
// layers at every scale; the program fails if they do not.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "effects/plasma.h"
#include "layers/system_layers.h"
#include "platform/numeric.h"
#include "support/plasma_reference.h"

namespace textdemo {
namespace {

inline constexpr int16_t kMaxScale = 255;

using testing::PerCellPlasma;

bool SameLayersAtEveryScale()
{
    PlasmaInit();
    Layer expected;
    for (int16_t scale = 1; scale <= kMaxScale; ++scale) {
        PlasmaStep();
        PerCellPlasma(scale, expected);
        if (CompositeLayer.Chars != expected.Chars || CompositeLayer.Colours != expected.Colours) {
            std::fprintf(stderr, "plasma differs from the per-cell result at scale %d\n", scale);
            return false;
        }
    }
    return true;
}

// Both run through the scale cycle, since the cost of the trigonometry
// depends on the size of its arguments.
void BM_PlasmaStep(benchmark::State& state)
{
    PlasmaInit();
    for (auto _ : state) {
        PlasmaStep();
        benchmark::DoNotOptimize(CompositeLayer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlasmaStep);

void BM_PlasmaPerCell(benchmark::State& state)
{
    Layer layer;
    int16_t scale = 1;
    int16_t direction = 1;
    for (auto _ : state) {
        PerCellPlasma(scale, layer);
        benchmark::DoNotOptimize(layer);
        benchmark::ClobberMemory();
        scale = static_cast<int16_t>(scale + direction);
        if (scale == kMaxScale || scale == 1) {
            direction = static_cast<int16_t>(-direction);
        }
    }
}
BENCHMARK(BM_PlasmaPerCell);

} // namespace
} // namespace textdemo

int main(int argc, char** argv)
{
    if (!textdemo::SameLayersAtEveryScale()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
