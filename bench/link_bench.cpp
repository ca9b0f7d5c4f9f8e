// The whole show in a terminal behind a slow link (a pseudo-terminal read at
// 50 kB/s) beside the same show on a fast one, run side by side: how much
// longer it lasts. The frames skipped behind the slow link must not slow it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include "support/pty_program.h"

namespace {

using textdemo::testing::PtyProgram;

std::vector<std::string> ShowArguments()
{
    return {TEXTDEMO_BINARY, "--delay", "20", "--seed", "1", "--colors", "256", "--audio", "none"};
}

void BM_WholeShowBehindASlowLink(benchmark::State& state)
{
    const uint32_t slow_rate = static_cast<uint32_t>(state.range(0));
    double fast_seconds = 0;
    double slow_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        PtyProgram fast(ShowArguments());
        PtyProgram slow(ShowArguments(), slow_rate);
        std::optional<int> fast_status = fast.WaitExit(std::chrono::minutes(5));
        std::optional<int> slow_status = slow.WaitExit(std::chrono::minutes(5));
        if (!fast_status || !slow_status || *fast_status != 0 || *slow_status != 0) {
            state.SkipWithError("the show did not end normally");
            return;
        }
        fast_seconds = std::chrono::duration<double>(*fast.ExitedAt() - start).count();
        slow_seconds = std::chrono::duration<double>(*slow.ExitedAt() - start).count();
    }
    state.counters["fast_s"] = fast_seconds;
    state.counters["slow_s"] = slow_seconds;
    state.counters["ratio"] = slow_seconds / fast_seconds;
}
BENCHMARK(BM_WholeShowBehindASlowLink)
    ->Arg(50'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
