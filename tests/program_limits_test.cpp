// The program as a real process at the limits of its input and output: a
// delay line far too long, captures into pipes whose reader has gone, text
// that standard output cannot take, and files that are not what they seem.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child.h"
#include "support/files.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

struct Finished {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string err;
};

// Starts argv[0] with the given standard input and output; standard error is
// read into `err` until the program closes it, then the program is reaped.
Finished RunWith(std::vector<std::string> argv, int in_fd, int out_fd)
{
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    textdemo::testing::Child child(
        textdemo::testing::Launch{.argv = std::move(argv),
                                  .input = textdemo::testing::Stream::Descriptor(in_fd),
                                  .output = textdemo::testing::Stream::Descriptor(out_fd),
                                  .errors = textdemo::testing::Stream::Descriptor(err_pipe[1])});
    close(err_pipe[1]);
    Finished finished;
    if (!child.Started()) {
        close(err_pipe[0]);
        ADD_FAILURE() << "cannot start the program";
        return finished;
    }
    finished.err = textdemo::testing::ReadToEnd(err_pipe[0]);
    finished.status = textdemo::testing::ShellStatus(child.Wait());
    return finished;
}

// The program's own peak resident memory, in kB, measured by GNU time. The
// child's rusage would not do: a process started from this one inherits the
// peak of the test's own pages (posix_spawn shares them until the exec), so
// it reads as large as the test program, not as the program run. (--quiet:
// no line on the status, which is not 0 here.)
struct Measured {
    Finished finished;
    long peak_kb = 0;
};

Measured RunMeasured(const std::vector<std::string>& argv, int in_fd, int out_fd)
{
    const std::string report = textdemo::testing::TempPath(".peak");
    std::vector<std::string> timed = {"/usr/bin/time", "--quiet", "-f", "%M", "-o", report};
    timed.insert(timed.end(), argv.begin(), argv.end());
    Measured measured{RunWith(timed, in_fd, out_fd), 0};
    std::ifstream(report) >> measured.peak_kb;
    fs::remove(report);
    EXPECT_GT(measured.peak_kb, 0) << "no figure from /usr/bin/time";
    return measured;
}

int OpenNull()
{
    return open("/dev/null", O_RDWR | O_CLOEXEC);
}

TEST(ProgramLimits, AHugeDelayLineIsError106InLittleMemory)
{
    // 200 MB of digits on one line, written while the program reads.
    int in_pipe[2];
    ASSERT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
    std::thread writer([fd = in_pipe[1]] {
        // A broken pipe is the expected end: the write fails with EPIPE (the
        // signal is blocked in this thread and taken back afterwards).
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const std::string chunk(1 << 16, '7');
        for (std::size_t sent = 0; sent < 200'000'000;) {
            ssize_t n = write(fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        close(fd);
        timespec none{};
        sigtimedwait(&pipe_signal, nullptr, &none);
    });
    const int null_fd = OpenNull();
    const Measured huge = RunMeasured({TEXTDEMO_BINARY, "--headless"}, in_pipe[0], null_fd);
    const Finished& finished = huge.finished;
    close(in_pipe[0]);
    writer.join();
    close(null_fd);

    EXPECT_EQ(finished.status, 106);
    EXPECT_NE(finished.err.find("Runtime error 106"), std::string::npos) << finished.err;

    // Beside the same program given a short invalid line: the long one adds
    // next to nothing, whatever the build.
    int short_pipe[2];
    ASSERT_EQ(pipe2(short_pipe, O_CLOEXEC), 0);
    ASSERT_EQ(write(short_pipe[1], "abc\n", 4), 4);
    close(short_pipe[1]);
    const int out_fd = OpenNull();
    const Measured baseline = RunMeasured({TEXTDEMO_BINARY, "--headless"}, short_pipe[0], out_fd);
    close(short_pipe[0]);
    close(out_fd);
    ASSERT_EQ(baseline.finished.status, 106);
    // What the line itself costs is the difference: the rest is the shared
    // libraries' pages, which differ from machine to machine.
    EXPECT_LT(huge.peak_kb - baseline.peak_kb, 4 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizers' shadow memory aside, the whole program stays small.
    EXPECT_LT(huge.peak_kb, 32 * 1024);
#endif
}

TEST(ProgramLimits, SeedTakesTheWhole32BitRangeAndNothingElse)
{
    struct Case {
        const char* seed;
        int status;
    };
    const Case cases[] = {
        {         "0", 0},
        {"4294967295", 0},
        {"4294967296", 2},
        {        "-1", 2},
        {       "abc", 2},
        {      "0x10", 2},
        {       "1.5", 2},
        {          "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.seed + "'");
        const int null_fd = OpenNull();
        // A key at the first frame: the show ends as soon as it has begun.
        Finished finished = RunWith({TEXTDEMO_BINARY, "--headless", "--delay", "200",
                                     "--key-at-frame", "1", "--seed", c.seed},
                                    null_fd, null_fd);
        close(null_fd);
        EXPECT_EQ(finished.status, c.status) << finished.err;
        if (c.status == 2) {
            EXPECT_EQ(finished.err, std::string("textdemo: --seed: '") + c.seed +
                                        "' is not a whole number from 0 to 4294967295\n");
        }
    }
}

class CaptureIntoPipe : public ::testing::Test {
  protected:
    void SetUp() override { dir = textdemo::testing::EmptyFolder("pipe"); }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

// The capture goes to standard output, a pipe nobody reads any more.
TEST_F(CaptureIntoPipe, WhoseReaderHasGoneEndsWithAMessageAndStatus1)
{
    const std::vector<std::string> captures = {"--frames", "--speaker-log", "--wav", "--record"};
    for (const std::string& capture : captures) {
        SCOPED_TRACE(capture);
        int out_pipe[2];
        ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
        close(out_pipe[0]);
        const int null_fd = OpenNull();
        Finished finished =
            RunWith({TEXTDEMO_BINARY, "--headless", "--delay", "200", capture, "/dev/stdout"},
                    null_fd, out_pipe[1]);
        close(out_pipe[1]);
        close(null_fd);
        EXPECT_EQ(finished.status, 1) << finished.err;
        EXPECT_NE(finished.err.find("textdemo: cannot write /dev/stdout"), std::string::npos)
            << finished.err;
    }
}

// A named pipe whose reader takes the first frames and leaves mid-show.
TEST_F(CaptureIntoPipe, WhoseReaderLeavesMidShowEndsWithAMessageAndStatus1)
{
    const fs::path fifo = dir / "frames";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread reader([&fifo] {
        int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char bytes[4000];
        for (int frames = 0; fd >= 0 && frames < 25; ++frames) {
            if (read(fd, bytes, sizeof bytes) <= 0) {
                break;
            }
        }
        if (fd >= 0) {
            close(fd);
        }
    });
    const int null_fd = OpenNull();
    Finished finished =
        RunWith({TEXTDEMO_BINARY, "--headless", "--delay", "200", "--frames", fifo.string()},
                null_fd, null_fd);
    reader.join();
    close(null_fd);
    EXPECT_EQ(finished.status, 1) << finished.err;
    EXPECT_NE(finished.err.find("textdemo: cannot write " + fifo.string() + ": Broken pipe"),
              std::string::npos)
        << finished.err;
}

// As the system's own tools do: text that cannot be written fails the run.
TEST(ProgramLimits, TextsAskedForFailWhenStandardOutputCannotTakeThem)
{
    struct Case {
        const char* name;
        const char* redirect;
        int status;
        const char* says; // on stderr; "" for nothing
    };
    const Case cases[] = {
        {    "a full disk", ">/dev/full", 1, "write error: No space left on device"},
        {"a closed output",        ">&-", 1,     "write error: Bad file descriptor"},
        {"the null device", ">/dev/null", 0,                                     ""},
    };
    for (const char* option : {"--help", "--version", "--list-scenes"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(option) + " into " + c.name);
            textdemo::testing::ShellResult run = textdemo::testing::RunShell(
                textdemo::testing::Program() + " " + option + " " + c.redirect);
            EXPECT_EQ(run.status, c.status);
            if (*c.says == '\0') {
                EXPECT_EQ(run.err, "");
            } else {
                EXPECT_EQ(run.err, std::string("textdemo: ") + c.says + "\n");
            }
        }
    }
}

// Read without blocking: a FIFO with no writer would hold the start forever
// (the run is bounded, so that such a hang fails the test).
TEST(ProgramLimits, AFontThatIsNotARegularFileIsABadFont)
{
    const fs::path dir = textdemo::testing::EmptyFolder("-font");
    const fs::path fifo = dir / "font.psf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& font : {fifo, fs::path("/dev/zero"), dir}) {
        SCOPED_TRACE(font.string());
        textdemo::testing::ShellResult run = textdemo::testing::RunShell(
            "timeout 20 " + textdemo::testing::Program() + " --headless --delay 200 --font '" +
            font.string() + "' --snapshot '1:" + (dir / "s.png").string() + "'");
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err, "textdemo: --font " + font.string() +
                               ": not a regular file: not a console font (pass --font with a "
                               "PSF font of 8-pixel-wide glyphs)\n");
    }
    EXPECT_FALSE(fs::exists(dir / "s.png"));
    fs::remove_all(dir);
}

TEST(ProgramLimits, AnEmptyVideoQualityIsAUsageError)
{
    const fs::path dir = textdemo::testing::EmptyFolder("-quality");
    for (const char* quality : {"''", "="}) {
        SCOPED_TRACE(quality);
        const std::string option = std::string("--video-quality") +
                                   (std::string(quality) == "=" ? "=" : std::string(" ") + quality);
        textdemo::testing::ShellResult run = textdemo::testing::RunShell(
            textdemo::testing::Program() + " --headless --delay 200 --key-at-frame 3 " + option +
            " --video '" + (dir / "v.mp4").string() + "'");
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_TRUE(fs::is_empty(dir)) << "a video was made";
    fs::remove_all(dir);
}

} // namespace
