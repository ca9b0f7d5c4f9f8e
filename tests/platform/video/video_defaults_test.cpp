// The defaults --help states for the video, against the files the program
// makes when it is not told: the help takes them from the code, and this
// holds the code to what the encoder and the writers really do.

#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

#include "platform/video/video_file.h"
#include "support/files.h"
#include "support/folder_test.h"
#include "support/process.h"

namespace textdemo {
namespace {

using testing::DecodedVideo;
using testing::DecodeVideo;
using testing::RunTextdemo;
using testing::ShellResult;

// A few frames of the show, past the first changes of the screen.
constexpr const char* kShow = "--headless --delay 200 --seed 1 --key-at-frame 30 ";

// --help with its lines joined, so that a phrase wrapped across two reads
// as one.
std::string JoinedHelp()
{
    const ShellResult run = testing::RunShell(testing::Program() + " --help");
    EXPECT_EQ(run.status, 0) << run.err;
    return std::regex_replace(run.out, std::regex("\\s+"), " ");
}

// The numbers `pattern`'s groups match in the help.
std::vector<int> Stated(const std::string& help, const std::string& pattern)
{
    std::smatch match;
    EXPECT_TRUE(std::regex_search(help, match, std::regex(pattern))) << pattern;
    std::vector<int> numbers;
    for (std::size_t k = 1; k < match.size(); ++k) {
        numbers.push_back(match[k].matched ? std::stoi(match[k].str()) : -1);
    }
    return numbers;
}

using VideoDefaults = testing::FolderTest;

TEST_F(VideoDefaults, AreTheOnesTheHelpStates)
{
    const std::string help = JoinedHelp();
    const std::vector<int> quality =
        Stated(help, "H\\.264 (\\d+)-(\\d+) \\(default: (\\d+)\\), VP9 (\\d+)-(\\d+) "
                     "\\(default: (\\d+)\\)");
    const std::vector<int> size = Stated(help, "\\(default: (\\d+)x(\\d+), a GIF (\\d+)x(\\d+)\\)");
    ASSERT_EQ(quality.size(), 6u);
    ASSERT_EQ(size.size(), 4u);

    // H.264: x264 writes the settings it encoded with into the stream.
    const std::string mp4 = In("default.mp4");
    ShellResult run = RunTextdemo(kShow + std::string("--video ") + mp4);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(testing::ReadText(mp4).find(" crf=" + std::to_string(quality[2]) + ".0 "),
              std::string::npos);
    const DecodedVideo video = DecodeVideo(mp4);
    ASSERT_EQ(video.error, "");
    EXPECT_EQ(video.width, size[0]);
    EXPECT_EQ(video.height, size[1]);

    // VP9 says nothing of its settings: the default makes the pictures the
    // stated quality makes, and another quality does not.
    auto pictures = [this](const std::string& name, const std::string& quality_option) {
        const std::string path = In(name);
        const ShellResult made = RunTextdemo(kShow + std::string("--video-size 320x200 --video ") +
                                             path + quality_option);
        EXPECT_EQ(made.status, 0) << made.err;
        const DecodedVideo decoded = DecodeVideo(path, {}, true);
        EXPECT_EQ(decoded.error, "");
        std::vector<std::vector<uint32_t>> pixels;
        for (const testing::DecodedPicture& picture : decoded.pictures) {
            pixels.push_back(picture.pixels);
        }
        return pixels;
    };
    const auto by_default = pictures("default.webm", "");
    ASSERT_FALSE(by_default.empty());
    EXPECT_TRUE(by_default ==
                pictures("stated.webm", " --video-quality " + std::to_string(quality[5])));
    EXPECT_FALSE(by_default ==
                 pictures("other.webm", " --video-quality " + std::to_string(quality[5] + 20)));

    // The ranges are the ones the options take.
    for (const auto& [ending, worst] : {
             std::pair{ ".mp4", quality[1]},
             {".webm", quality[4]}
    }) {
        SCOPED_TRACE(ending);
        const std::string path = In(std::string("range") + ending);
        EXPECT_EQ(RunTextdemo(kShow + std::string("--video ") + path + " --video-quality " +
                              std::to_string(worst + 1))
                      .status,
                  2);
        EXPECT_EQ(RunTextdemo(kShow + std::string("--video-size 320x200 --video ") + path +
                              " --video-quality " + std::to_string(worst))
                      .status,
                  0);
    }

    // The GIF's own size, in its header's logical screen.
    const std::string gif = In("default.gif");
    run = RunTextdemo(kShow + std::string("--video ") + gif);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> header = testing::ReadBytes(gif);
    ASSERT_GE(header.size(), 10u);
    EXPECT_EQ(header[6] | header[7] << 8, size[2]);
    EXPECT_EQ(header[8] | header[9] << 8, size[3]);
}

} // namespace
} // namespace textdemo
