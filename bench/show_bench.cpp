// The whole headless show with both dumps (every frame's video memory and the
// speaker log), run as the program a user starts, beside the same program
// built with the units of bench/reference/ (the show as it was before it was
// made faster). Before timing, both are run once and must write identical
// bytes; the benchmark fails if they do not.
//
// The dumps go to files in the temporary folder (TMPDIR), as a user's would,
// and, to time the show without the file system, to /dev/null.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;
    const char* path;
};

const Program kPrograms[] = {
    {"reference", TEXTDEMO_REFERENCE_BINARY},
    {  "program",           TEXTDEMO_BINARY},
};

fs::path Scratch()
{
    static const fs::path dir = [] {
        fs::path path =
            fs::temp_directory_path() / ("textdemo-show-bench-" + std::to_string(getpid()));
        fs::create_directories(path);
        return path;
    }();
    return dir;
}

// Runs the show to its end; false if it did not end with status 0. Adds the
// child's CPU time (user and system) to cpu_s.
bool RunShow(const char* program, const std::string& frames, const std::string& speaker_log,
             double& cpu_s)
{
    std::vector<std::string> arguments = {program,         "--headless", "--delay",  "200",
                                          "--seed",        "1",          "--frames", frames,
                                          "--speaker-log", speaker_log};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return false;
    }
    cpu_s += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool SameBytes()
{
    std::string frames[2];
    std::string logs[2];
    for (int k = 0; k < 2; ++k) {
        const fs::path frames_path = Scratch() / "check-frames.bin";
        const fs::path log_path = Scratch() / "check-speaker.txt";
        double cpu_s = 0;
        if (!RunShow(kPrograms[k].path, frames_path.string(), log_path.string(), cpu_s)) {
            std::fprintf(stderr, "%s: the show did not end with status 0\n", kPrograms[k].path);
            return false;
        }
        frames[k] = ReadFile(frames_path);
        logs[k] = ReadFile(log_path);
    }
    if (frames[0].empty() || frames[0] != frames[1] || logs[0] != logs[1]) {
        std::fprintf(stderr, "the program's dumps differ from the reference's\n");
        return false;
    }
    std::fprintf(stderr, "both programs wrote the same %zu frame bytes and %zu log bytes\n",
                 frames[0].size(), logs[0].size());
    return true;
}

// range(0): 0 the reference, 1 the program; range(1): 1 to write the dumps to
// files, 0 to /dev/null.
void BM_WholeShow(benchmark::State& state)
{
    const Program& program = kPrograms[state.range(0)];
    const bool files = state.range(1) != 0;
    const std::string frames = files ? (Scratch() / "frames.bin").string() : "/dev/null";
    const std::string log = files ? (Scratch() / "speaker.txt").string() : "/dev/null";
    double cpu_s = 0;
    for (auto _ : state) {
        if (!RunShow(program.path, frames, log, cpu_s)) {
            state.SkipWithError("the show did not end with status 0");
            break;
        }
    }
    state.SetLabel(std::string(program.name) +
                   (files ? ", dumps to files" : ", dumps to /dev/null"));
    state.counters["child_cpu_ms"] =
        benchmark::Counter(cpu_s * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WholeShow)
    ->ArgNames({"program", "files"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const bool same = SameBytes();
    if (same) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            fs::remove_all(Scratch());
            return 1;
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    fs::remove_all(Scratch());
    return same ? 0 : 1;
}
