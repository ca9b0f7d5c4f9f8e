// --video FILE.gif on the command line of the real program: what it refuses,
// a headless run read back and set against the show's own frames, and GIFs
// made to fit a size.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/video/gif_file.h"
#include "platform/video/size_budget.h"
#include "support/child.h"
#include "support/files.h"
#include "support/frame_dump.h"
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

// --video-max-size: each GIF at most the size asked, whole, at the step its
// end line names (fewer pictures a second, then a smaller frame, as the
// size shrinks), its delays adding up to the clip's time.
TEST_F(GifCli, AMaxSizeIsNeverExceededAndTakesTheBestStepThatFits)
{
    const struct {
        const char* size;
        uint64_t bytes;
        const char* scene;
        bool fixed; // the frame chosen with --video-size
        const char* frame;
        const char* rate; // pictures a second
        int every;
        int64_t frames; // of the clip
    } cases[] = {
        {"1.5G", 1'500'000'000, "plasma", false, "720x540",   "50", 1, 560},
        {  "8M",     8'000'000, "plasma", false, "720x540",   "25", 2, 560},
        {"3.5M",     3'500'000, "plasma", false, "640x480",   "10", 5, 560},
        {  "3M",     3'000'000, "plasma", false, "480x360", "12.5", 4, 560},
        {  "3M",     3'000'000, "plasma",  true, "720x400",   "10", 5, 560},
        {"150K",       150'000,   "pong", false, "720x540", "16.7", 3, 400},
    };
    for (const auto& c : cases) {
        const std::string options = std::string("--clip scene:") + c.scene +
                                    (c.fixed ? std::string(" --video-size ") + c.frame : "") +
                                    " --video-max-size " + c.size;
        SCOPED_TRACE(options);
        const std::string gif = File("fit.gif");
        const testing::ShellResult run =
            RunTextdemo("--headless --delay 200 --seed 1 " + options + " --video " + gif);
        ASSERT_EQ(run.status, 0) << run.err;
        const uint64_t bytes = fs::file_size(gif);
        EXPECT_LE(bytes, c.bytes);
        EXPECT_EQ(run.err, "textdemo: " + gif + ": " + ByteSizeText(bytes) + " of " +
                               ByteSizeText(c.bytes) + " at " + c.frame + ", " + c.rate +
                               " pictures a second\n");

        const testing::DecodedGif decoded = testing::DecodeGif(gif);
        ASSERT_EQ(decoded.error, "");
        EXPECT_EQ(std::to_string(decoded.width) + "x" + std::to_string(decoded.height), c.frame);
        ASSERT_FALSE(decoded.frames.empty());
        // Every picture kept lasts its frames and those left out after it:
        // 2 hundredths each, the whole clip's time in all.
        int64_t total_cs = 0;
        for (std::size_t i = 0; i < decoded.frames.size(); ++i) {
            total_cs += decoded.frames[i].delay_cs;
            if (i + 1 < decoded.frames.size()) {
                EXPECT_EQ(decoded.frames[i].delay_cs % (2 * c.every), 0) << "frame " << i;
            }
        }
        EXPECT_EQ(total_cs, 2 * c.frames);
        // A frame kept that changes nothing lengthens the one before.
        EXPECT_LE(static_cast<int64_t>(decoded.frames.size()), (c.frames + c.every - 1) / c.every);
        fs::remove(gif);
    }
}

// A size that no step fits is known only once the clip is shown: the GIF
// is not written, what was at its name stays, and the least size named,
// given back, fits. One that not even a single picture fits is refused
// before the show.
TEST_F(GifCli, ASizeTooSmallLeavesTheFileAndNamesTheLeastThatFits)
{
    const std::string clip = "--headless --delay 200 --seed 1 --clip scene:plasma ";
    const std::string gif = File("small.gif");
    {
        std::ofstream(gif) << "kept";
    }
    const testing::ShellResult refused = RunTextdemo(clip + "--video-max-size 1M --video " + gif);
    EXPECT_EQ(refused.status, 1);
    const std::string said = "textdemo: --video-max-size: 1M cannot hold the 0:11 of this GIF, "
                             "even at 480x360, 10 pictures a second: it takes at least ";
    ASSERT_EQ(refused.err.substr(0, said.size()), said) << refused.err;
    const std::string unwritten = " (" + gif + " is not written)\n";
    ASSERT_GT(refused.err.size(), unwritten.size());
    EXPECT_EQ(refused.err.substr(refused.err.size() - unwritten.size()), unwritten);
    EXPECT_EQ(testing::ReadBytes(gif), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));

    // "2.1 MB": the least it names, given back, is enough.
    std::string least = refused.err.substr(said.size());
    const std::string unit = least.substr(least.find(' ') + 1, 1);
    least = least.substr(0, least.find(' ')) + (unit == "k" ? "K" : unit);
    const testing::ShellResult fits =
        RunTextdemo(clip + "--video-max-size " + least + " --video " + gif);
    ASSERT_EQ(fits.status, 0) << least << ": " << fits.err;
    EXPECT_LE(fs::file_size(gif), *ParseByteSize(least));
    EXPECT_NE(fits.err.find("at 480x360"), std::string::npos) << fits.err;

    const testing::ShellResult before = RunTextdemo(clip + "--video-max-size 500 --video " + gif);
    EXPECT_EQ(before.status, 2);
    EXPECT_EQ(before.err, "textdemo: --video-max-size: 500 cannot hold the 0:11 of this GIF, even "
                          "at 480x360: it takes at least 1 kB\n");
}

// Watched on the real clock without a terminal (recorded unseen), then
// ended from outside: the frames shown so far are written (fitted to a
// size, at the end), and the file says what it holds.
TEST_F(GifCli, AWatchedGifEndedBySigtermHoldsWhatWasShown)
{
    for (const bool fitted : {false, true}) {
        SCOPED_TRACE(fitted ? "fitted to 100K" : "as it runs");
        const std::string gif = File("watched.gif");
        const std::string frames = File("f.bin");
        std::vector<std::string> arguments = {"--delay",  "200",  "--seed",   "1",
                                              "--audio",  "none", "--record", File("r.cast"),
                                              "--frames", frames, "--video",  gif};
        if (fitted) {
            arguments.insert(arguments.end(), {"--video-max-size", "100K"});
        }
        testing::Launch launch = testing::TextdemoLaunch(arguments);
        launch.errors = File("errors.txt");
        const auto program = std::make_unique<testing::Child>(launch);
        ASSERT_TRUE(program->Started());
        EXPECT_TRUE(testing::WaitForFrames(frames, 100, std::chrono::seconds(60)));
        ASSERT_TRUE(program->Signal(SIGTERM));
        const int status = program->Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;

        const testing::DecodedGif decoded = testing::DecodeGif(gif);
        ASSERT_EQ(decoded.error, "");
        ASSERT_FALSE(decoded.frames.empty());
        // At least 20 ms a frame shown, on the real clock: more on a busy
        // machine, where the frames take longer than their waits.
        int64_t total_cs = 0;
        for (const testing::GifFrame& frame : decoded.frames) {
            total_cs += frame.delay_cs;
        }
        const auto shown = static_cast<int64_t>(fs::file_size(frames) / 4000);
        EXPECT_GE(total_cs, 2 * (shown - 1));
        EXPECT_LE(total_cs, 4 * shown);

        const std::vector<uint8_t> errors = testing::ReadBytes(File("errors.txt"));
        const std::string said(errors.begin(), errors.end());
        char held[64];
        std::snprintf(
            held, sizeof held, "%lld:%02lld.%02lld", static_cast<long long>(total_cs / 6000),
            static_cast<long long>(total_cs / 100 % 60), static_cast<long long>(total_cs % 100));
        EXPECT_NE(said.find(gif + " holds the first " + held + " of the show in " +
                            std::to_string(decoded.frames.size()) + " frames\n"),
                  std::string::npos)
            << said;
        if (fitted) {
            const uint64_t bytes = fs::file_size(gif);
            EXPECT_LE(bytes, 100'000u);
            EXPECT_NE(said.find(gif + ": " + ByteSizeText(bytes) + " of 100 kB at "),
                      std::string::npos)
                << said;
        }
        for (const std::string& file : {gif, frames, File("r.cast")}) {
            fs::remove(file);
        }
    }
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
