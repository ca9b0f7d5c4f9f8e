// Times the plasma step, the heaviest of the show, beside the plain per-cell
// computation it replaces. Before timing, both are checked to give identical
// layers at every scale; the program fails if they do not.
//
// A step computes the cells of its scale the first time the scale comes up
// and copies them from then on, and what it keeps lasts as long as the
// process. The first pass over the 255 scales (what a show pays once) is
// therefore timed in a new process each time, this program started again
// with kColdPassArgument; the steps after it are timed here.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "effects/plasma.h"
#include "layers/system_layers.h"
#include "platform/numeric.h"
#include "support/plasma_reference.h"

extern char** environ;

namespace textdemo {
namespace {

inline constexpr int16_t kMaxScale = 255;
inline constexpr const char* kColdPassArgument = "--cold-pass";

using testing::PerCellPlasma;

// In a process of its own: the steps of the first pass, each filling the
// cells of a new scale. Prints the nanoseconds they took.
int RunColdPass()
{
    PlasmaInit();
    const auto start = std::chrono::steady_clock::now();
    for (int16_t step = 0; step < kMaxScale; ++step) {
        PlasmaStep();
        benchmark::DoNotOptimize(CompositeLayer);
        benchmark::ClobberMemory();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    return 0;
}

// The first pass in a new process of this program: its time in seconds, or
// a negative value if it could not be run.
double ColdPassSeconds()
{
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string self = "/proc/self/exe";
    std::string argument = kColdPassArgument;
    char* argv[] = {self.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string output;
    char bytes[64];
    for (ssize_t count = 0; spawned == 0 && (count = read(fds[0], bytes, sizeof bytes)) > 0;) {
        output.append(bytes, static_cast<std::size_t>(count));
    }
    close(fds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || output.empty()) {
        return -1;
    }
    return std::strtod(output.c_str(), nullptr) * 1e-9;
}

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

// The first pass over the scales, every step filling a scale's cells: the
// time of the whole pass, and of one of its steps on average.
void BM_PlasmaFirstPass(benchmark::State& state)
{
    double total_s = 0;
    for (auto _ : state) {
        const double seconds = ColdPassSeconds();
        if (seconds < 0) {
            state.SkipWithError("the first pass could not be run in a new process");
            break;
        }
        state.SetIterationTime(seconds);
        total_s += seconds;
    }
    state.counters["step_us"] =
        benchmark::Counter(total_s * 1e6 / kMaxScale, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlasmaFirstPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Every step after the first pass: the scale's cells copied into the layer.
// All three run through the scale cycle, since the cost of the trigonometry
// depends on the size of its arguments.
void BM_PlasmaWarmStep(benchmark::State& state)
{
    PlasmaInit();
    for (int16_t step = 0; step < kMaxScale; ++step) {
        PlasmaStep();
    }
    for (auto _ : state) {
        PlasmaStep();
        benchmark::DoNotOptimize(CompositeLayer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlasmaWarmStep);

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
    if (argc == 2 && std::strcmp(argv[1], textdemo::kColdPassArgument) == 0) {
        return textdemo::RunColdPass();
    }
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
