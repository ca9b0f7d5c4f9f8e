// --video FILE.gif on the command line of the real program: what it refuses,
// and a headless run read back and set against the show's own frames.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/video/gif_file.h"
#include "support/files.h"
#include "support/process.h"
#include "support/vga_reference.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;
using testing::RunTextdemo;

class GifCli : public ::testing::Test {
  protected:
    void TearDown() override { fs::remove_all(dir_); }

    std::string File(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_ = testing::EmptyFolder("-gif");
};

TEST_F(GifCli, RefusesAQualityForAGif)
{
    const std::string gif = File("show.gif");
    for (const std::string& arguments :
         {"--video " + gif + " --video-quality 20", "--video-quality 20 --video " + gif,
          "--video " + gif + " --video-quality lossless"}) {
        SCOPED_TRACE(arguments);
        const testing::ShellResult run = RunTextdemo("--headless --delay 200 " + arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "textdemo: --video-quality: does not apply to a GIF, whose colours "
                           "are always exact\n");
        EXPECT_FALSE(fs::exists(gif));
    }
    // Any other ending is still refused, now naming the GIF among the rest.
    const testing::ShellResult other = RunTextdemo("--headless --video " + File("show.avi"));
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find(".gif"), std::string::npos) << other.err;
}

TEST_F(GifCli, AHeadlessRunIsTheShowsFramesAtTheDefaultSize)
{
    const std::string gif = File("show.gif");
    const std::string frames = File("f.bin");
    const testing::ShellResult run =
        RunTextdemo("--headless --delay 200 --seed 1 --key-at-frame 400 --video " + gif +
                    " --frames " + frames);
    ASSERT_EQ(run.status, 0) << run.err;
    // Stopped by a key: it says how far it goes, as every video does.
    EXPECT_EQ(run.err, "textdemo: " + gif + " holds the show up to 0:07 (frame 399)\n");

    const testing::DecodedGif decoded = testing::DecodeGif(gif);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.width, 720);
    EXPECT_EQ(decoded.height, 540);
    ASSERT_FALSE(decoded.frames.empty());
    // Frames of 20 ms: the delays add up to 2 hundredths a frame drawn.
    const std::vector<uint8_t> dump = testing::ReadBytes(frames);
    ASSERT_EQ(dump.size(), 399u * 4000);
    int64_t total_cs = 0;
    for (const testing::GifFrame& frame : decoded.frames) {
        total_cs += frame.delay_cs;
    }
    EXPECT_EQ(total_cs, 2 * 399);
    // The last picture is the last frame's, its rows those of the raster
    // nearest to them.
    const testing::Picture raster = testing::ReferencePicture(dump.data() + dump.size() - 4000,
                                                              testing::DefaultFont(), true, false);
    const std::vector<uint32_t>& last = decoded.frames.back().pixels;
    std::size_t wrong = 0;
    for (int y = 0; y < 540; ++y) {
        const int source = (2 * y + 1) * raster.height / (2 * 540);
        for (int x = 0; x < 720; ++x) {
            wrong += last[static_cast<std::size_t>(y) * 720 + x] != raster.At(x, source);
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(GifCli, AFolderInTheWayIsRefusedBeforeTheShow)
{
    fs::create_directories(dir_ / "taken.gif");
    const testing::ShellResult run =
        RunTextdemo("--headless --delay 200 --video " + File("taken.gif"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot create " + File("taken.gif")), std::string::npos) << run.err;
}

} // namespace
} // namespace textdemo
