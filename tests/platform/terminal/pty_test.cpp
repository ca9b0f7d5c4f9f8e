// The program on a pseudo-terminal that the test drives: long waits, signals,
// failing captures and a slow link, as a user meets them.

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/frame_dump.h"
#include "support/pty_program.h"
#include "support/test_terminal.h"

namespace textdemo {
namespace {

using namespace std::chrono_literals;
using testing::PtyProgram;
using testing::WaitForFrames;

inline constexpr char kLeave[] = "\x1b[?1049l";

std::size_t FileSize(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

std::vector<std::string> Arguments(std::vector<std::string> options)
{
    options.insert(options.begin(), TEXTDEMO_BINARY);
    options.push_back("--audio");
    options.push_back("none");
    return options;
}

// The user's terminal as it was: the main screen, the cursor shown, the
// modes as before.
void ExpectTerminalRestored(PtyProgram& program)
{
    std::string output = program.Output();
    testing::TestTerminal terminal(80, 25);
    terminal.Write(output);
    EXPECT_FALSE(terminal.AltScreen()) << "still on the alternate screen";
    EXPECT_TRUE(terminal.CursorVisible()) << "cursor hidden";
    EXPECT_TRUE(testing::SameModes(program.Modes(), program.ModesBefore())) << "modes changed";
}

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Each frame waits 65535 ms here; a key or Ctrl-C must not wait for it.
TEST(TerminalOnAPty, KeyAndCtrlCCutALongWaitShort)
{
    struct Case {
        const char* name;
        const char* typed;
        int signal; // 0: exits with status 0
    };
    const Case cases[] = {
        { "a key",    "x",      0},
        {"Ctrl-C", "\x03", SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string frames = testing::TempPath("frames.bin");
        PtyProgram program(Arguments({"--delay", "2147483647", "--frames", frames}));
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitForFrames(frames, 1, 10s)) << program.Output();
        auto typed_at = std::chrono::steady_clock::now();
        program.Type(c.typed);
        std::optional<int> status = program.WaitExit(10s);
        ASSERT_TRUE(status) << "still waiting";
        double seconds = Seconds(*program.ExitedAt() - typed_at);
        // The target is 0.1 s; the bound leaves room for a loaded machine.
        EXPECT_LT(seconds, 2.0);
        if (c.signal == 0) {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
        }
        EXPECT_EQ(FileSize(frames), kVideoBytes) << "the key is seen by the next frame's poll";
        ExpectTerminalRestored(program);
        std::remove(frames.c_str());
    }
}

// A capture that fails while the show plays is closed; the show goes on,
// and ends (here at a key) with status 1. The message is printed on the
// user's screen after it is given back, not on the show's.
TEST(TerminalOnAPty, ACaptureFailingWhileWatchingIsSaidReadablyAndTheShowGoesOn)
{
    if (std::FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
    } else {
        GTEST_SKIP() << "no /dev/full here";
    }
    for (const char* option : {"--frames", "--speaker-log", "--wav", "--record"}) {
        SCOPED_TRACE(option);
        // The show going on is seen in a dump of its own, or in the log
        // where the dump is the one that fails.
        const bool dump = std::string(option) == "--frames";
        const std::string other = testing::TempPath("going-on");
        PtyProgram program(Arguments(
            {"--delay", "300", option, "/dev/full", dump ? "--speaker-log" : "--frames", other}));
        ASSERT_TRUE(program.Started());
        if (dump) {
            std::this_thread::sleep_for(2s);
            const std::string log = testing::ReadText(other);
            ASSERT_GT(std::count(log.begin(), log.end(), '\n'), 60) << "the show did not go on";
        } else {
            ASSERT_TRUE(WaitForFrames(other, 60, 10s)) << "the show did not go on";
        }
        program.Type("x");
        std::optional<int> status = program.WaitExit(10s);
        ASSERT_TRUE(status) << "the show ran on";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
        std::string output = program.Output();
        const std::string message = "textdemo: cannot write /dev/full";
        std::size_t leave = output.rfind(kLeave);
        ASSERT_NE(leave, std::string::npos) << output;
        EXPECT_NE(output.find(message, leave), std::string::npos) << "not after the show";
        EXPECT_EQ(output.find(message), output.rfind(message)) << "printed twice";
        ExpectTerminalRestored(program);
        std::remove(other.c_str());
    }
}

// Every signal whose default ends a process gives the terminal back, and the
// program then ends by that same signal, as the shell sees it. SIGXFSZ is
// not one: it is ignored, so that a file-size limit is a failed write.
TEST(TerminalOnAPty, TerminatingSignalsRestoreTheTerminalAndEndByTheSignal)
{
    struct Case {
        const char* name;
        int signal;
        bool at_prompt;
    };
    const Case cases[] = {
        {              "SIGQUIT",   SIGQUIT, false},
        {              "SIGUSR1",   SIGUSR1, false},
        {              "SIGUSR2",   SIGUSR2, false},
        {              "SIGALRM",   SIGALRM, false},
        {            "SIGVTALRM", SIGVTALRM, false},
        {              "SIGPROF",   SIGPROF, false},
        {              "SIGXCPU",   SIGXCPU, false},
        {               "SIGSYS",    SIGSYS, false},
        {             "SIGRTMIN",  SIGRTMIN, false},
        {              "SIGTERM",   SIGTERM, false},
        {"SIGQUIT at the prompt",   SIGQUIT,  true},
        {"SIGUSR1 at the prompt",   SIGUSR1,  true},
    };
    // All at once: each waits for its signal in its own terminal.
    std::vector<std::unique_ptr<PtyProgram>> programs;
    std::vector<std::string> dumps;
    for (const Case& c : cases) {
        dumps.push_back(testing::TempPath("frames.bin"));
        std::vector<std::string> options = {"--frames", dumps.back()};
        if (!c.at_prompt) {
            options.insert(options.end(), {"--delay", "300"});
        }
        programs.push_back(std::make_unique<PtyProgram>(Arguments(options)));
    }
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        PtyProgram& program = *programs[k];
        ASSERT_TRUE(program.Started());
        if (c.at_prompt) {
            ASSERT_TRUE(program.WaitForOutput(") = ", 10s)) << program.Output();
        } else {
            ASSERT_TRUE(WaitForFrames(dumps[k], 1, 10s)) << program.Output();
        }
        ASSERT_EQ(kill(program.Pid(), c.signal), 0);
        std::optional<int> status = program.WaitExit(10s);
        ASSERT_TRUE(status) << "did not end";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
        ExpectTerminalRestored(program);
        std::remove(dumps[k].c_str());
    }
}

// With standard output redirected, a recording is made unseen: the prompt
// still shows on the terminal the entry is typed at.
TEST(TerminalOnAPty, RecordingUnseenShowsThePromptOnTheTerminal)
{
    const std::string cast = testing::TempPath("unseen.cast");
    const std::string frames = testing::TempPath("unseen.bin");
    PtyProgram program({"/bin/sh", "-c",
                        std::string("exec ") + TEXTDEMO_BINARY + " --audio none --record " + cast +
                            " --frames " + frames + " > /dev/null"});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitForOutput("delay value (reasonable: 100-300; calced: ", 10s))
        << program.Output();
    EXPECT_NE(program.Output().find("standard output is not a terminal"), std::string::npos);
    program.Type("300\r");
    ASSERT_TRUE(program.WaitForOutput("300", 10s)) << "the entry is echoed";
    // Into the show, where a key ends it rather than joining the entry.
    ASSERT_TRUE(WaitForFrames(frames, 1, 10s)) << program.Output();
    program.Type("q");
    std::optional<int> status = program.WaitExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_GT(FileSize(cast), 1000u);
    EXPECT_TRUE(testing::SameModes(program.Modes(), program.ModesBefore()));
    std::remove(cast.c_str());
    std::remove(frames.c_str());
}

// The terminal states that the output shows one after another: the screen at
// the end of every synchronized update.
std::vector<std::size_t> UpdateEnds(const std::string& output)
{
    std::vector<std::size_t> ends;
    const std::string end = "\x1b[?2026l";
    for (std::size_t at = output.find(end); at != std::string::npos;
         at = output.find(end, at + 1)) {
        ends.push_back(at + end.size());
    }
    return ends;
}

// Over a link of 50 kB/s the show keeps the pace it has on a fast one: frames
// are skipped, never queued, every state the terminal shows is a frame of the
// show, and a key still ends it at once.
// At the show's own pace: a frame lasts its work and its wait, and showing it
// adds nothing. The bound leaves room for a busy machine, which wakes late; the benchmark
// measures the whole show.
TEST(TerminalOnAPty, PlaysAtTheShowsOwnPace)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "paces are measured in the release build";
#endif
    const std::string frames = testing::TempPath("paced.bin");
    PtyProgram program(Arguments({"--delay", "200", "--seed", "1", "--frames", frames}));
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitForFrames(frames, 50, 10s));
    const auto start = std::chrono::steady_clock::now();
    const std::size_t first = FileSize(frames) / kVideoBytes;
    std::this_thread::sleep_for(4s);
    const std::size_t last = FileSize(frames) / kVideoBytes;
    const double rate =
        static_cast<double>(last - first) / Seconds(std::chrono::steady_clock::now() - start);
    program.Type("x");
    ASSERT_TRUE(program.WaitExit(10s));
    std::printf("%.2f frames/s against the show's 50\n", rate);
    EXPECT_GT(rate, 48.5);
    EXPECT_LT(rate, 50.5);
}

TEST(TerminalOnAPty, KeepsItsPaceBehindASlowLink)
{
#if defined(__SANITIZE_ADDRESS__)
    // A ratio of paces means nothing when the sanitisers slow the program
    // several times over; the release build measures it.
    GTEST_SKIP() << "paces are measured in the release build";
#endif
    constexpr uint32_t kSlowBytesPerSecond = 50'000;
    const std::string fast_frames = testing::TempPath("fast.bin");
    const std::string slow_frames = testing::TempPath("slow.bin");
    auto options = [](const std::string& frames) {
        return Arguments({"--delay", "20", "--seed", "1", "--colors", "256", "--frames", frames});
    };
    PtyProgram fast(options(fast_frames));
    PtyProgram slow(options(slow_frames), kSlowBytesPerSecond);
    ASSERT_TRUE(fast.Started() && slow.Started());
    ASSERT_TRUE(WaitForFrames(fast_frames, 1, 10s));
    auto fast_start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForFrames(slow_frames, 1, 10s));
    auto slow_start = std::chrono::steady_clock::now();
    // Into the scenes that send most (the first two seconds send little).
    std::this_thread::sleep_for(5s);
    slow.SeenAt(kLeave);
    auto key_at = std::chrono::steady_clock::now();
    const std::size_t fast_count = FileSize(fast_frames) / kVideoBytes;
    const std::size_t slow_count = FileSize(slow_frames) / kVideoBytes;
    fast.Type("x");
    slow.Type("x");
    ASSERT_TRUE(fast.WaitExit(10s));
    ASSERT_TRUE(slow.WaitExit(10s));

    const double fast_rate = static_cast<double>(fast_count - 1) / Seconds(key_at - fast_start);
    const double slow_rate = static_cast<double>(slow_count - 1) / Seconds(key_at - slow_start);
    std::optional<std::chrono::steady_clock::time_point> left_at = slow.SeenAt(kLeave);
    ASSERT_TRUE(left_at) << "the slow terminal never saw the end";
    const double key_seconds = Seconds(*left_at - key_at);
    std::printf("fast: %.0f frames/s, slow: %.0f frames/s (pace ratio %.2f); the slow terminal "
                "left the show %.3f s after the key\n",
                fast_rate, slow_rate, fast_rate / slow_rate, key_seconds);
    // Writes that wait for the terminal measured 1.5 here and more the longer
    // the show runs. The key's bound leaves room for a loaded machine (the
    // target is 0.2 s; what the kernel holds for the terminal is most of it).
    EXPECT_LT(fast_rate / slow_rate, 1.3);
    EXPECT_LT(key_seconds, 0.5);

    // Every state the slow terminal showed is a frame of the show, in order
    // (the console's states before the first frame aside), and the last one,
    // just before it left the alternate screen, is the cleared console.
    const std::vector<VideoMemory> frames = testing::ReadFrames(slow_frames);
    const std::string output = slow.Output();
    const std::size_t leave = output.rfind(kLeave);
    ASSERT_NE(leave, std::string::npos);
    VideoMemory cleared{};
    for (std::size_t cell = 0; cell < kVideoBytes; cell += 2) {
        cleared[cell] = ' ';
        cleared[cell + 1] = 7;
    }
    testing::TestTerminal terminal(80, 25);
    std::size_t written = 0;
    std::size_t next_frame = 0;
    std::size_t states = 0;
    std::size_t frames_seen = 0;
    bool ended = false;
    for (std::size_t end : UpdateEnds(output.substr(0, leave))) {
        terminal.Write(std::string_view(output).substr(written, end - written));
        written = end;
        ++states;
        std::size_t match = next_frame;
        while (match < frames.size() &&
               !testing::ScreenMismatch(terminal, frames[match], ColourDepth::Palette256, false)
                    .empty()) {
            ++match;
        }
        if (match < frames.size()) {
            EXPECT_FALSE(ended) << "state " << states << ": a frame after the end";
            next_frame = match + 1;
            ++frames_seen;
        } else if (frames_seen > 0) {
            // The end clears the console.
            EXPECT_EQ(testing::ScreenMismatch(terminal, cleared, ColourDepth::Palette256, false),
                      "")
                << "state " << states << " is no frame of the show";
            ended = true;
        }
    }
    EXPECT_GT(frames_seen, 10u);
    EXPECT_TRUE(ended) << "the last state is not the cleared console";
    std::remove(fast_frames.c_str());
    std::remove(slow_frames.c_str());
}

} // namespace
} // namespace textdemo
