// The sound options on the command line of the real program.

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/audio/audio_analysis.h"
#include "support/files.h"
#include "support/process.h"

namespace textdemo {
namespace {

using testing::RunTextdemo;
using testing::ShellResult;

TEST(AudioOptions, BadValuesAreUsageErrors)
{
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
    std::remove(wav.c_str());
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(testing::Le32(bytes, 40), bytes.size() - 44);

    const std::string unwritable = testing::TempPath("-no-such-directory/out.wav");
    run = RunTextdemo("--headless --delay 200 --wav '" + unwritable + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot create " + unwritable), std::string::npos) << run.err;
}

// A pipe cannot be rewound to fill in the sizes: the header says the length
// is unknown, and the samples are those a file of the same run holds.
TEST(AudioOptions, WavIntoAPipeHasAnOpenEndedHeader)
{
    const std::string show = "--headless --delay 200 --seed 1 --key-at-frame 300 --wav ";
    const std::string wav = testing::TempPath(".wav");
    ShellResult run = RunTextdemo(show + "'" + wav + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> file = testing::ReadBytes(wav);
    std::remove(wav.c_str());
    ASSERT_GT(file.size(), 44u);

    // The test reads the pipe as a streaming player does.
    const std::filesystem::path dir = testing::EmptyFolder("-pipe");
    const std::string stdout_link = testing::OwnStdout(dir).string();
    std::FILE* pipe = popen(
        (testing::Program() + " " + show + "'" + stdout_link + "' </dev/null 2>/dev/null").c_str(),
        "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<uint8_t> streamed;
    uint8_t chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        streamed.insert(streamed.end(), chunk, chunk + n);
    }
    const int status = pclose(pipe);
    EXPECT_TRUE(std::filesystem::is_symlink(stdout_link));
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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
