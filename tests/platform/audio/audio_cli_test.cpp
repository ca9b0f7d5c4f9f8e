// The sound options on the command line of the real program.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/audio_analysis.h"
#include "support/child.h"
#include "support/files.h"
#include "support/process.h"

namespace textdemo {
namespace {

using testing::RunTextdemo;
using testing::ShellResult;

// Every case is a run of its own, and the expectations don't stop the loop, so one bad option that
// is accepted doesn't hide the rest. Exactly one newline on standard error means a one-line
// message.
TEST(AudioOptions, BadValuesAreUsageErrors)
{
    // 101 is one past the full volume of 100. The bare `--audio` and `--wav` end the command line,
    // so no later word can be taken as their value.
    const char* cases[] = {"--volume 101", "--volume -1", "--volume loud",
                           "--audio=loud", "--audio",     "--wav"};
    for (const char* arguments : cases) {
        SCOPED_TRACE(arguments);
        ShellResult run = RunTextdemo(std::string("--headless --delay 200 ") + arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST(AudioOptions, WavFileIsWrittenOrTheRunFails)
{
    const std::string wav = testing::TempPath(".wav");
    ShellResult run =
        RunTextdemo("--headless --delay 200 --audio none --volume 0 --wav '" + wav + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<uint8_t> bytes = testing::ReadBytes(wav);
    // Removed before the assertions, so a failing one leaves no file behind.
    std::remove(wav.c_str());
    // `Le32` doesn't check its index: the read at 40 needs bytes 40 to 43.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The size at byte 40 counts only what follows the 44-byte header: a file of 1044 bytes must
    // say 1000.
    EXPECT_EQ(testing::Le32(bytes, 40), bytes.size() - 44);

    // The parent directory doesn't exist, so the file can't be created. That is status 1, where a
    // usage error is 2.
    const std::string unwritable = testing::TempPath("-no-such-directory/out.wav");
    run = RunTextdemo("--headless --delay 200 --wav '" + unwritable + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot create " + unwritable), std::string::npos) << run.err;
}

// A pipe cannot be rewound to fill in the sizes: the header says the length
// is unknown, and the samples are those a file of the same run holds.
TEST(AudioOptions, WavIntoAPipeHasAnOpenEndedHeader)
{
    // `--wav` stays last because each run appends its own path. Both runs share the seed and the
    // key frame, so their samples can be compared.
    const std::vector<std::string> show = {"--headless", "--delay",        "200", "--seed",
                                           "1",          "--key-at-frame", "300", "--wav"};
    std::string show_words;
    for (const std::string& word : show) {
        show_words += word + " ";
    }
    const std::string wav = testing::TempPath(".wav");
    ShellResult run = RunTextdemo(show_words + testing::Quoted(wav));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> file = testing::ReadBytes(wav);
    std::remove(wav.c_str());
    ASSERT_GT(file.size(), 44u);

    // The test reads the pipe as a streaming player does.
    const std::filesystem::path dir = testing::EmptyFolder("-pipe");
    const std::string stdout_link = testing::OwnStdout(dir).string();
    int pipe_ends[2];
    // Close-on-exec keeps the child from inheriting stray copies of the pipe's ends.
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    testing::Launch launch = testing::TextdemoLaunch(show);
    launch.argv.push_back(stdout_link);
    launch.output = testing::Stream::Descriptor(pipe_ends[1]);
    testing::Child child(launch);
    // While the test holds a write end open, the reader never sees end of file.
    close(pipe_ends[1]);
    ASSERT_TRUE(child.Started());
    // Read before waiting: a pipe holds little, and a child blocked on a full one would never
    // exit.
    const std::string bytes = testing::ReadToEnd(pipe_ends[0]);
    const std::vector<uint8_t> streamed(bytes.begin(), bytes.end());
    const int status = child.Wait();
    // The program must write through the link, not replace it with a file.
    EXPECT_TRUE(std::filesystem::is_symlink(stdout_link));
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // `std::equal` below takes no end for `streamed`, so a shorter stream would be read out of
    // bounds.
    ASSERT_EQ(streamed.size(), file.size());
    EXPECT_EQ(std::string(streamed.begin(), streamed.begin() + 4), "RIFF");
    EXPECT_EQ(testing::Le32(streamed, 4), 0xFFFF'FFFFu);
    EXPECT_EQ(testing::Le32(streamed, 40), 0xFFFF'FFFFu);
    // The format between the sizes, and every sample, as in the file.
    EXPECT_TRUE(std::equal(file.begin() + 8, file.begin() + 40, streamed.begin() + 8));
    EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), streamed.begin() + 44));
}

} // namespace
} // namespace textdemo
