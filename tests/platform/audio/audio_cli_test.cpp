// The sound options on the command line of the real program.

#include <algorithm>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/audio/audio_analysis.h"
#include "support/run_textdemo.h"

namespace textdemo {
namespace {

using testing::ProcessResult;
using testing::RunTextdemo;

TEST(AudioOptions, BadValuesAreUsageErrors)
{
    const char* cases[] = {"--volume 101", "--volume -1", "--volume loud",
                           "--audio=loud", "--audio",     "--wav"};
    for (const char* arguments : cases) {
        SCOPED_TRACE(arguments);
        ProcessResult run = RunTextdemo(std::string("--headless --delay 200 ") + arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
}

TEST(AudioOptions, WavFileIsWrittenOrTheRunFails)
{
    const std::string wav = testing::UniqueTempPath(".wav");
    ProcessResult run =
        RunTextdemo("--headless --delay 200 --audio none --volume 0 --wav '" + wav + "'");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const std::vector<uint8_t> bytes = testing::ReadBytes(wav);
    std::remove(wav.c_str());
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(testing::Le32(bytes, 40), bytes.size() - 44);

    const std::string unwritable = testing::UniqueTempPath("-no-such-directory/out.wav");
    run = RunTextdemo("--headless --delay 200 --wav '" + unwritable + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("cannot create " + unwritable), std::string::npos) << run.errors;
}

} // namespace
} // namespace textdemo
