// What the terminal backend sends per frame over a whole headless show, at
// each colour depth, beside a full repaint of every frame; and how long the
// encoder takes per frame.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/terminal/encoder.h"

#include "show_frames.h"

namespace {

using textdemo::ColourDepth;
using textdemo::TerminalEncoder;
using textdemo::VideoMemory;

// The first call plays and records the whole headless show, and later calls return the same
// vector. Callers therefore make their first call before a timed loop starts.
const std::vector<textdemo::bench::ShowFrame>& Frames()
{
    return textdemo::bench::ShowFrames();
}

// The whole show once, outside the timing: bytes per frame.
void CountBytes(benchmark::State& state, ColourDepth depth, bool repaint)
{
    TerminalEncoder encoder({depth, false, true});
    std::string out;
    double total = 0;
    std::size_t largest = 0;
    for (const VideoMemory& frame : Frames()) {
        if (repaint) {
            encoder.Forget();
        }
        out.clear();
        encoder.Encode(frame, {}, {}, out);
        total += static_cast<double>(out.size());
        largest = std::max(largest, out.size());
    }
    state.counters["frames"] = static_cast<double>(Frames().size());
    state.counters["bytes_mean"] = total / static_cast<double>(Frames().size());
    state.counters["bytes_max"] = static_cast<double>(largest);
}

// One frame per iteration, the show's frames in order.
void BM_Encode(benchmark::State& state, ColourDepth depth, bool repaint)
{
    // Fetched ahead of the loop so that recording the show is not timed.
    const std::vector<VideoMemory>& frames = Frames();
    if (frames.empty()) {
        state.SkipWithError("the show made no frames");
        return;
    }
    TerminalEncoder encoder({depth, false, true});
    std::string out;
    // Reserves 65536 bytes up front, so that growing the string rarely falls inside the timed
    // loop.
    out.reserve(1 << 16);
    std::size_t next = 0;
    for (auto _ : state) {
        // After the last frame the index wraps to 0. Forgetting there makes each pass start as a
        // new encoder would, rather than encoding the jump from the show's end to its beginning.
        if (repaint || next == 0) {
            encoder.Forget();
        }
        out.clear();
        encoder.Encode(frames[next], {}, {}, out);
        benchmark::DoNotOptimize(out.data());
        next = next + 1 == frames.size() ? 0 : next + 1;
    }
    // A separate pass with its own encoder, because the timed loop may stop partway through the
    // show and its sizes would not cover every frame.
    CountBytes(state, depth, repaint);
}

void Register()
{
    struct Depth {
        const char* name;
        ColourDepth depth;
    };
    const Depth depths[] = {
        {       "16",     ColourDepth::Ansi16},
        {      "256", ColourDepth::Palette256},
        {"truecolor", ColourDepth::TrueColour},
    };
    for (const Depth& d : depths) {
        benchmark::RegisterBenchmark((std::string("BM_Encode/changes/") + d.name).c_str(),
                                     BM_Encode, d.depth, false);
        benchmark::RegisterBenchmark((std::string("BM_Encode/full_repaint/") + d.name).c_str(),
                                     BM_Encode, d.depth, true);
    }
}

} // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so whatever is left is a mistake.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
