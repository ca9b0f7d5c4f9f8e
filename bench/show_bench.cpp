// The whole headless show with both dumps (every frame's video memory and the
// speaker log), run as the program a user starts. Other builds of the program
// (bench/compare-with builds an earlier version) are timed beside it when
// named with --program=NAME=PATH, in the same run, so that both meet the same
// load; before timing, each is run once and whether its dumps are this
// build's, byte for byte, is said.
//
// The dumps go to files in the temporary folder (TMPDIR), as a user's would,
// and, to time the show without the file system, to /dev/null.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Program {
    std::string name;
    std::string path;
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
bool RunShow(const std::string& program, const std::string& frames, const std::string& speaker_log,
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
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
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

// Runs each program once; false if one fails. A program whose dumps differ
// from the first's is timed all the same (an earlier version may predate a
// fix that changed the show), but said so.
bool RunOnceEach(const std::vector<Program>& programs)
{
    std::string first_frames;
    std::string first_log;
    for (const Program& program : programs) {
        const fs::path frames_path = Scratch() / "check-frames.bin";
        const fs::path log_path = Scratch() / "check-speaker.txt";
        double cpu_s = 0;
        if (!RunShow(program.path, frames_path.string(), log_path.string(), cpu_s)) {
            std::fprintf(stderr, "%s (%s): the show did not end with status 0\n",
                         program.name.c_str(), program.path.c_str());
            return false;
        }
        const std::string frames = ReadFile(frames_path);
        const std::string log = ReadFile(log_path);
        if (&program == &programs.front()) {
            first_frames = frames;
            first_log = log;
            std::fprintf(stderr, "%s wrote %zu frame bytes and %zu log bytes\n",
                         program.name.c_str(), frames.size(), log.size());
        } else if (frames == first_frames && log == first_log) {
            std::fprintf(stderr, "%s wrote the same bytes\n", program.name.c_str());
        } else {
            std::fprintf(stderr, "note: %s's dumps differ from %s's (%zu frame, %zu log bytes)\n",
                         program.name.c_str(), programs.front().name.c_str(), frames.size(),
                         log.size());
        }
    }
    return true;
}

void WholeShow(benchmark::State& state, const Program& program, bool files)
{
    const std::string frames = files ? (Scratch() / "frames.bin").string() : "/dev/null";
    const std::string log = files ? (Scratch() / "speaker.txt").string() : "/dev/null";
    double cpu_s = 0;
    for (auto _ : state) {
        if (!RunShow(program.path, frames, log, cpu_s)) {
            state.SkipWithError("the show did not end with status 0");
            break;
        }
    }
    state.counters["child_cpu_ms"] =
        benchmark::Counter(cpu_s * 1000, benchmark::Counter::kAvgIterations);
}

// This build first, then each --program=NAME=PATH, taken out of the
// arguments before Google Benchmark reads them.
std::vector<Program> TakePrograms(int& argc, char** argv)
{
    std::vector<Program> programs = {
        {"program", TEXTDEMO_BINARY}
    };
    static constexpr char kOption[] = "--program=";
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        const char* argument = argv[k];
        if (std::strncmp(argument, kOption, sizeof kOption - 1) != 0) {
            argv[kept++] = argv[k];
            continue;
        }
        const std::string value = argument + sizeof kOption - 1;
        const std::size_t equals = value.find('=');
        if (equals == 0 || equals == std::string::npos || equals + 1 == value.size()) {
            std::fprintf(stderr, "show_bench: %s: expected --program=NAME=PATH\n", argument);
            return {};
        }
        programs.push_back({value.substr(0, equals), value.substr(equals + 1)});
    }
    argc = kept;
    argv[argc] = nullptr;
    return programs;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<Program> programs = TakePrograms(argc, argv);
    if (programs.empty()) {
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    const bool ran = RunOnceEach(programs);
    if (ran) {
        for (const bool files : {true, false}) {
            for (const Program& program : programs) {
                const std::string name = "BM_WholeShow/" + program.name +
                                         (files ? "/dumps_to_files" : "/dumps_to_dev_null");
                benchmark::RegisterBenchmark(name.c_str(), WholeShow, program, files)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    fs::remove_all(Scratch());
    return ran ? 0 : 1;
}
