// --video on the command line of the real program: usage errors, files that
// cannot be written, and what the files hold, read back and set against the
// show's own frames.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/audio_analysis.h"
#include "platform/raster/crt.h"
#include "platform/raster/layout.h"
#include "platform/raster/raster.h"
#include "platform/resources.h"
#include "platform/setup/font_file.h"
#include "platform/video/size_budget.h"
#include "platform/video/video_file.h"
#include "support/child.h"
#include "support/files.h"
#include "support/folder_test.h"
#include "support/frame_dump.h"
#include "support/process.h"
#include "support/text_files.h"
#include "support/vga_reference.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;
using testing::DecodedVideo;
using testing::DecodeVideo;

using testing::RunTextdemo;
using testing::ShellResult;

// Frames of video memory as the --frames dump holds them.
std::vector<std::vector<uint8_t>> ReadFrames(const std::string& path)
{
    const std::vector<uint8_t> bytes = testing::ReadBytes(path);
    std::vector<std::vector<uint8_t>> frames;
    for (std::size_t at = 0; at + 4000 <= bytes.size(); at += 4000) {
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + 4000));
    }
    return frames;
}

// The pictures of the show's frames as the window would draw them, scaled
// to width x height; the headless clock starts the first frame at 0.
std::vector<std::vector<uint32_t>> RasterFrames(const std::vector<std::vector<uint8_t>>& frames,
                                                int width, int height)
{
    std::optional<Font> font = LoadPictureFont("");
    EXPECT_TRUE(font.has_value());
    Raster raster(*font, false);
    SharpScaler scaler(raster.Width(), raster.Height(), width, height);
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<uint32_t> scaled(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        raster.Update(frames[i].data(), BlinkVisible(i * 20'000));
        scaler.Scale(raster.Pixels(), scaled.data());
        pictures.push_back(scaled);
    }
    return pictures;
}

// The seconds of sound from the instant of the first picture on. AAC's
// priming, in a fragmented MP4 at times before 0, is dropped by the decoder
// when the finished file's tag states it; a stream's copy states it only by
// the edit list, which this reader does not apply.
double SoundFromZero(const DecodedVideo& video)
{
    return static_cast<double>(video.sound.size()) / kSampleRateHz +
           std::min(0.0, video.sound_start_seconds);
}

using VideoCli = testing::FolderTest;

TEST_F(VideoCli, BadVideoOptionsAreUsageErrorsBeforeTheShow)
{
    const std::string mp4 = In("x.mp4");
    const std::string cases[] = {
        "--video " + In("x.avi"),
        "--video " + In("x"),
        "--video " + mp4 + " --video-size 1440",
        "--video " + mp4 + " --video-size 1441x1080",
        "--video " + mp4 + " --video-size 100x100",
        "--video " + mp4 + " --video-size 1440x1080x2",
        "--video " + mp4 + " --video-quality 52",
        "--video " + In("x.webm") + " --video-quality 64",
        "--video " + mp4 + " --video-quality best",
        "--video-size 720x400",
        "--video-quality 20",
    };
    for (const std::string& arguments : cases) {
        SCOPED_TRACE(arguments);
        ShellResult run = RunTextdemo("--headless --delay 200 --key-at-frame 3 " + arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_TRUE(fs::is_empty(dir)) << "a file was made before the options were checked";
}

TEST_F(VideoCli, AFileThatCannotBeWrittenFailsTheRun)
{
    const std::string missing = In("no-such-directory/x.mp4");
    ShellResult run = RunTextdemo("--headless --delay 200 --key-at-frame 20 --video " + missing);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot create " + missing), std::string::npos) << run.err;

    // A disk that fills up while the show runs.
    const std::string full = In("full.mkv");
    fs::create_symlink("/dev/full", full);
    run = RunTextdemo("--headless --delay 200 --key-at-frame 200 --video " + full);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write video " + full), std::string::npos) << run.err;
}

// FFmpeg's libraries and SDL, and the hundred and more libraries they need,
// are opened only by what uses them: a capture without a video or a sound
// card starts without any of them.
TEST_F(VideoCli, OnlyWhatARunUsesIsLoaded)
{
    const std::string show = "--headless --delay 200 --seed 1 --key-at-frame 5 ";
    setenv("LD_DEBUG", "files", 1);
    const ShellResult plain = RunTextdemo(show + "--wav " + In("x.wav"));
    const ShellResult video = RunTextdemo(show + "--video " + In("x.mkv"));
    unsetenv("LD_DEBUG");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(video.status, 0) << video.err;
    // The loader names each library it maps; the run without a video did map
    // some (the C++ library at least).
    EXPECT_NE(plain.err.find("file=libstdc++.so"), std::string::npos) << plain.err;
    for (const char* library : {"file=libav", "file=libsw", "file=libSDL2"}) {
        EXPECT_EQ(plain.err.find(library), std::string::npos) << library;
    }
    for (const char* library :
         {"file=libavformat.so", "file=libavcodec.so", "file=libswscale.so"}) {
        EXPECT_NE(video.err.find(library), std::string::npos) << library;
    }
}

// A short show in each container: one picture per frame at 50 a second, the
// sound as long, each picture closest to its own frame's raster.
TEST_F(VideoCli, EveryFrameIsAPictureAtTheShowsRate)
{
    const std::string frames_path = In("f.bin");
    for (const char* ending : {".mp4", ".mkv", ".webm"}) {
        SCOPED_TRACE(ending);
        const std::string video_path = In(std::string("show") + ending);
        ShellResult run = RunTextdemo("--headless --delay 200 --seed 1 --key-at-frame 121 "
                                      "--video-size 800x600 --frames " +
                                      frames_path + " --video " + video_path);
        ASSERT_EQ(run.status, 0) << run.err;
        // Stopped by the key: the one line says how far the file goes.
        EXPECT_EQ(run.err, "textdemo: " + video_path + " holds the show up to 0:02 (frame 120)\n");
        const std::vector<std::vector<uint8_t>> frames = ReadFrames(frames_path);
        fs::remove(frames_path);
        ASSERT_EQ(frames.size(), 120u);
        // Frames whose picture is new, each set against the nearest different
        // picture on either side.
        std::vector<std::size_t> compared;
        for (std::size_t k = 1; k + 1 < frames.size() && compared.size() < 4; ++k) {
            if (frames[k] != frames[k - 1]) {
                compared.push_back(k);
            }
        }
        ASSERT_EQ(compared.size(), 4u);
        DecodedVideo video = DecodeVideo(video_path, compared);
        ASSERT_EQ(video.error, "");
        ASSERT_EQ(video.streams.size(), 2u);
        EXPECT_EQ(av_cmp_q(video.streams[0].frame_rate, AVRational{50, 1}), 0);
        EXPECT_EQ(video.width, 800);
        EXPECT_EQ(video.height, 600);
        ASSERT_EQ(video.pictures.size(), frames.size());
        EXPECT_NEAR(video.pictures.back().seconds, 119 * 0.02, 1e-6);
        EXPECT_NEAR(SoundFromZero(video), 120 * 0.02, 0.025);

        const std::vector<std::vector<uint32_t>> rasters = RasterFrames(frames, 800, 600);
        for (std::size_t k : compared) {
            SCOPED_TRACE(k);
            std::size_t before = k - 1;
            std::size_t after = k + 1;
            while (after + 1 < frames.size() && frames[after] == frames[k]) {
                ++after;
            }
            const auto& decoded = video.pictures[k].pixels;
            const double own = testing::MeanDifference(decoded, rasters[k]);
            EXPECT_LT(own, 2.0);
            EXPECT_LT(own, testing::MeanDifference(decoded, rasters[before]));
            if (frames[after] != frames[k]) {
                EXPECT_LT(own, testing::MeanDifference(decoded, rasters[after]));
            }
        }
    }
}

TEST_F(VideoCli, LosslessRawRasterIsExact)
{
    const std::string frames_path = In("f.bin");
    const std::string video_path = In("show.mkv");
    ShellResult run = RunTextdemo("--headless --delay 200 --seed 1 --key-at-frame 61 "
                                  "--video-size 720x400 --video-quality lossless --frames " +
                                  frames_path + " --video " + video_path);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::vector<uint8_t>> frames = ReadFrames(frames_path);
    DecodedVideo video = DecodeVideo(video_path, {}, true);
    ASSERT_EQ(video.error, "");
    ASSERT_EQ(video.pictures.size(), frames.size());
    const std::vector<std::vector<uint32_t>> rasters = RasterFrames(frames, 720, 400);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        EXPECT_TRUE(video.pictures[k].pixels == rasters[k]) << "picture " << k;
    }
}

// A headless video is encoded in stretches side by side, each from a key
// frame: at every seam, and at the end, the pictures are still exactly those
// of their show frames, one every 20 ms without a gap, and the sound is
// interleaved with them as in a file written in one pass.
TEST_F(VideoCli, StretchesMeetWithoutASeam)
{
    const std::string frames_path = In("f.bin");
    for (const char* ending : {".mp4", ".mkv", ".webm"}) {
        SCOPED_TRACE(ending);
        const std::string video_path = In(std::string("show") + ending);
        ShellResult run = RunTextdemo("--headless --delay 200 --seed 1 --key-at-frame 251 "
                                      "--video-size 720x400 --video-quality lossless --frames " +
                                      frames_path + " --video " + video_path);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "textdemo: " + video_path + " holds the show up to 0:05 (frame 250)\n");
        const std::vector<std::vector<uint8_t>> frames = ReadFrames(frames_path);
        fs::remove(frames_path);
        ASSERT_EQ(frames.size(), 250u);
        DecodedVideo video = DecodeVideo(video_path, {}, true);
        ASSERT_EQ(video.error, "");
        ASSERT_EQ(video.pictures.size(), frames.size());
        std::vector<std::size_t> seams;
        for (std::size_t k = 1; k < video.pictures.size(); ++k) {
            if (video.pictures[k].key) {
                seams.push_back(k);
            }
        }
        ASSERT_FALSE(seams.empty()) << "no second stretch to check";
        const std::vector<std::vector<uint32_t>> rasters = RasterFrames(frames, 720, 400);
        std::vector<std::size_t> checked = {frames.size() - 1};
        for (std::size_t seam : seams) {
            checked.insert(checked.end(), {seam - 2, seam - 1, seam, seam + 1});
        }
        for (std::size_t k : checked) {
            EXPECT_TRUE(video.pictures[k].pixels == rasters[k]) << "picture " << k;
        }
        for (std::size_t k = 0; k < video.pictures.size(); ++k) {
            EXPECT_NEAR(video.pictures[k].seconds, static_cast<double>(k) * 0.02, 1e-6) << k;
        }
        EXPECT_NEAR(SoundFromZero(video), 250 * 0.02, 0.025);
        // A fragmented MP4 keeps each track's samples of a fragment (a
        // stretch, 2 s) together.
        const bool fragmented = std::string(ending) == ".mp4";
        EXPECT_LT(video.most_out_of_order_seconds, fragmented ? 2.05 : 0.5);
    }
}

// With --crt, a lossless headless video holds the tube's picture of each
// frame, on either side of the seams between stretches and at the end, as
// the tube draws the frame whole (each stretch draws by changed rows from
// its first picture on).
TEST_F(VideoCli, TheTubesPicturesAreTheTubesOwn)
{
    struct Case {
        const char* option;
        CrtShape shape;
        const char* ending;
    };
    const Case cases[] = {
        {       "--crt",   CrtShape::Flat,  ".mkv"},
        {"--crt curved", CrtShape::Curved, ".webm"},
    };
    const std::string frames_path = In("f.bin");
    std::optional<Font> font = LoadPictureFont("");
    ASSERT_TRUE(font.has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string video_path = In(std::string("tube") + c.ending);
        ShellResult run = RunTextdemo(std::string("--headless --delay 200 --seed 1 ") + c.option +
                                      " --key-at-frame 251 --video-size 720x540 "
                                      "--video-quality lossless --frames " +
                                      frames_path + " --video " + video_path);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::vector<uint8_t>> frames = ReadFrames(frames_path);
        ASSERT_EQ(frames.size(), 250u);
        const std::vector<std::size_t> compared = {0, 99, 100, 101, 199, 200, 249};
        DecodedVideo video = DecodeVideo(video_path, compared);
        ASSERT_EQ(video.error, "");
        ASSERT_EQ(video.pictures.size(), frames.size());
        ASSERT_TRUE(video.pictures[100].key && video.pictures[200].key) << "no seams there";
        CrtRenderer crt(720, 400, 720, 540, c.shape);
        std::vector<uint32_t> tube(720u * 540u);
        int lit = 0;
        for (std::size_t k : compared) {
            SCOPED_TRACE(k);
            Raster raster(*font, false);
            raster.Update(frames[k].data(), BlinkVisible(k * 20'000));
            crt.Render(raster.Pixels(), tube.data());
            EXPECT_TRUE(video.pictures[k].pixels == tube);
            // Not the sharp picture: the tube is really there.
            const std::vector<uint32_t> sharp = RasterFrames({frames[k]}, 720, 540)[0];
            if (std::any_of(sharp.begin(), sharp.end(), [](uint32_t p) { return p != 0; })) {
                EXPECT_GT(testing::MeanDifference(video.pictures[k].pixels, sharp), 1.0);
                ++lit;
            }
        }
        EXPECT_GT(lit, 0);
    }
}

// A frame of width x height holding the raster of `video` sharp-scaled into
// `picture`, black around it.
std::vector<uint32_t> FramedRaster(const std::vector<uint8_t>& video, bool blink_visible, int width,
                                   int height, const Rect& picture)
{
    std::optional<Font> font = LoadPictureFont("");
    EXPECT_TRUE(font.has_value());
    Raster raster(*font, false);
    raster.Update(video.data(), blink_visible);
    SharpScaler scaler(raster.Width(), raster.Height(), picture.width, picture.height);
    std::vector<uint32_t> scaled(static_cast<std::size_t>(picture.width) * picture.height);
    scaler.Scale(raster.Pixels(), scaled.data());
    std::vector<uint32_t> frame(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < picture.height; ++y) {
        std::copy_n(scaled.begin() + static_cast<std::ptrdiff_t>(y) * picture.width, picture.width,
                    frame.begin() + static_cast<std::ptrdiff_t>(picture.y + y) * width + picture.x);
    }
    return frame;
}

testing::Picture Crop(const std::vector<uint32_t>& frame, int width, const Rect& area)
{
    testing::Picture picture;
    picture.width = area.width;
    picture.height = area.height;
    for (int y = area.y; y < area.y + area.height; ++y) {
        const auto row = frame.begin() + static_cast<std::ptrdiff_t>(y) * width + area.x;
        picture.pixels.insert(picture.pixels.end(), row, row + area.width);
    }
    return picture;
}

// Where the first pixel of `frame` outside `picture`, by `margin` pixels and
// more, is not black, give or take `tolerance` a channel; "" when there is
// none.
std::string LitBarPixel(const std::vector<uint32_t>& frame, int width, int height,
                        const Rect& picture, int margin, int tolerance = 0)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool near = x >= picture.x - margin && x < picture.x + picture.width + margin &&
                              y >= picture.y - margin && y < picture.y + picture.height + margin;
            const uint32_t pixel = frame[static_cast<std::size_t>(y) * width + x];
            const bool lit = ((pixel >> 16) & 0xFF) > static_cast<uint32_t>(tolerance) ||
                             ((pixel >> 8) & 0xFF) > static_cast<uint32_t>(tolerance) ||
                             (pixel & 0xFF) > static_cast<uint32_t>(tolerance);
            if (!near && lit) {
                char text[64];
                std::snprintf(text, sizeof text, "%d,%d is %06X", x, y, pixel);
                return text;
            }
        }
    }
    return "";
}

struct FramingCase {
    const char* arguments; // the size and aspect
    const char* ending;
    int width;
    int height;
    Rect picture;
    AVRational sample_aspect;
};

// Every size keeps the picture's shape: the raster sharp-scaled to 4:3 (or,
// asked for, in square pixels) centred on exact black, and the stream says
// what shape its pixels are, in the coded stream and the container alike.
// 1440x1080 is the picture itself, as it always was.
TEST_F(VideoCli, ThePictureKeepsItsShapeAtAnySize)
{
    const FramingCase cases[] = {
        {                   "--video-size 1920x1080",".mkv", 1920,1080, {240, 0, 1440, 1080},{1, 1}                                                                                                },
        {                   "--video-size 1000x1000",  ".mkv", 1000, 1000,  {0, 124, 1000, 750},   {1, 1}},
        {                     "--video-size 720x400",  ".mkv",  720,  400,     {0, 0, 720, 400}, {20, 27}},
        {                     "--video-size 720x400",  ".mp4",  720,  400,     {0, 0, 720, 400}, {20, 27}},
        {                     "--video-size 720x400", ".webm",  720,  400,     {0, 0, 720, 400}, {20, 27}},
        {                                         "",  ".mkv", 1440, 1080,   {0, 0, 1440, 1080},   {1, 1}},
        {                       "--video-aspect 1:1",  ".mkv", 1440, 1080,  {0, 140, 1440, 800},   {1, 1}},
        {  "--video-aspect 1:1 --video-size 720x400", ".webm",  720,  400,     {0, 0, 720, 400},   {1, 1}},
        {"--video-aspect 1:1 --video-size 1000x1000",
         ".mkv", 1000,
         1000,  {0, 222, 1000, 554},
         {1, 1}                                                                                          },
    };
    const std::string frames_path = In("f.bin");
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(std::string(c.arguments) + " " + c.ending);
        const std::string video_path = In(std::string("show") + c.ending);
        ShellResult run = RunTextdemo(
            "--headless --delay 200 --seed 1 --key-at-frame 31 --video-quality "
            "lossless " +
            std::string(c.arguments) + " --frames " + frames_path + " --video " + video_path);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::vector<uint8_t>> frames = ReadFrames(frames_path);
        ASSERT_EQ(frames.size(), 30u);
        const std::vector<std::size_t> kept = {0, 15, 29};
        DecodedVideo video = DecodeVideo(video_path, kept);
        ASSERT_EQ(video.error, "");
        EXPECT_EQ(video.width, c.width);
        EXPECT_EQ(video.height, c.height);
        const AVRational stated = video.streams[0].sample_aspect;
        if (std::string(c.ending) == ".webm") {
            // WebM states it as a display width in whole pixels (533 for 720
            // at 20:27), and VP9 has no place for it at all.
            EXPECT_EQ(av_rescale(c.width, stated.num, stated.den),
                      av_rescale(c.width, c.sample_aspect.num, c.sample_aspect.den))
                << stated.num << ":" << stated.den;
        } else {
            EXPECT_EQ(av_cmp_q(stated, c.sample_aspect), 0) << stated.num << ":" << stated.den;
            EXPECT_EQ(av_cmp_q(video.sample_aspect, c.sample_aspect), 0)
                << video.sample_aspect.num << ":" << video.sample_aspect.den;
        }
        ASSERT_EQ(video.pictures.size(), frames.size());
        const Font font = testing::DefaultFont();
        for (std::size_t k : kept) {
            SCOPED_TRACE(k);
            const std::vector<uint32_t>& decoded = video.pictures[k].pixels;
            EXPECT_EQ(LitBarPixel(decoded, c.width, c.height, c.picture, 0), "");
            EXPECT_TRUE(decoded == FramedRaster(frames[k], BlinkVisible(k * 20'000), c.width,
                                                c.height, c.picture));
            const testing::Picture reference =
                testing::ReferencePicture(frames[k].data(), font, BlinkVisible(k * 20'000), false);
            std::string where;
            EXPECT_TRUE(
                testing::IsSharpScaleOf(Crop(decoded, c.width, c.picture), reference, where))
                << where;
        }
    }
}

// With loss the bars stay exact black away from the picture's edge, where
// the codec's ringing may reach.
TEST_F(VideoCli, LossyBarsAreBlack)
{
    const FramingCase cases[] = {
        {"--video-size 1920x1080",  ".mp4", 1920, 1080, {240, 0, 1440, 1080}, {1, 1}},
        {"--video-size 1000x1000", ".webm", 1000, 1000,  {0, 124, 1000, 750}, {1, 1}},
        {"--video-size 1000x1000",  ".mp4", 1000, 1000,  {0, 124, 1000, 750}, {1, 1}},
        {"--video-size 1920x1080", ".webm", 1920, 1080, {240, 0, 1440, 1080}, {1, 1}},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(std::string(c.arguments) + " " + c.ending);
        const std::string video_path = In(std::string("show") + c.ending);
        ShellResult run = RunTextdemo("--headless --delay 200 --seed 1 --key-at-frame 31 " +
                                      std::string(c.arguments) + " --video " + video_path);
        ASSERT_EQ(run.status, 0) << run.err;
        DecodedVideo video = DecodeVideo(video_path, {0, 29});
        ASSERT_EQ(video.error, "");
        EXPECT_EQ(av_cmp_q(video.streams[0].sample_aspect, c.sample_aspect), 0);
        ASSERT_EQ(video.pictures.size(), 30u);
        // VP9 at its realtime setting codes flat black a level off here and
        // there (as in any black of the screen itself); H.264 keeps it exact.
        const int tolerance = std::string(c.ending) == ".webm" ? 1 : 0;
        for (std::size_t k : {0, 29}) {
            EXPECT_EQ(
                LitBarPixel(video.pictures[k].pixels, c.width, c.height, c.picture, 16, tolerance),
                "")
                << "picture " << k;
        }
    }
}

// Runs the program with its output dropped and stderr kept in a file of the
// test's, as a shell with job control would (SIGINT not ignored).
std::unique_ptr<testing::Child> StartTextdemo(const std::vector<std::string>& arguments,
                                              const std::string& errors_path)
{
    testing::Launch launch = testing::TextdemoLaunch(arguments);
    launch.errors = errors_path;
    return std::make_unique<testing::Child>(launch);
}

// What "textdemo: FILE holds the show (or clip) up to M:SS (frame N)" says:
// the seconds and the frame; unset when `errors` is not that line.
struct Held {
    unsigned seconds = 0;
    unsigned long long frames = 0;
};
std::optional<Held> HeldLine(const std::string& errors, const std::string& path, const char* what)
{
    // Among the other captures' lines of what they hold.
    const std::string prefix = "textdemo: " + path + " holds the " + what + " up to ";
    const std::size_t at = errors.find(prefix);
    unsigned minutes = 0;
    Held held;
    if (at == std::string::npos || (at > 0 && errors[at - 1] != '\n') ||
        std::sscanf(errors.c_str() + at + prefix.size(), "%u:%u (frame %llu)", &minutes,
                    &held.seconds, &held.frames) != 3) {
        return std::nullopt;
    }
    held.seconds += minutes * 60;
    return held;
}

// Whether one of the process's threads has this name.
bool HasThread(pid_t pid, const std::string& name)
{
    // The process and its threads may end while they are listed: a thread
    // that has ended fails its read (with ESRCH), and a listing cut short
    // ends the loop.
    std::error_code error;
    for (fs::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error);
         !error && task != fs::directory_iterator(); task.increment(error)) {
        std::ifstream file(task->path() / "comm");
        std::string comm;
        if (std::getline(file, comm) && comm == name) {
            return true;
        }
    }
    return false;
}

// Sends SIGINT once the run is finishing its files (within `patience`),
// and checks that it then ends by that signal. False when the finishing was
// not seen.
bool InterruptWhileFinishing(testing::Child& program, std::chrono::seconds patience)
{
    const pid_t pid = program.Pid();
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (!HasThread(pid, "finishing") && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!HasThread(pid, "finishing")) {
        program.Stop(SIGKILL);
        return false;
    }
    EXPECT_TRUE(program.Signal(SIGINT));
    const int status = program.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    return true;
}

// Under limits of address space the encoders side by side are fewer, and a
// limit too small for one is said in one line, never an abort.
TEST_F(VideoCli, MemoryLimitsSizeTheRenderOrEndItInOneLine)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
#else
    struct Case {
        const char* name;
        const char* limit;
        const char* ending;
        int status;
    };
    const Case cases[] = {
        {          "1 GB, MP4",  "--as=1073741824",  ".mp4", 0},
        {         "1 GB, WebM",  "--as=1073741824", ".webm", 0},
        {        "512 MB, MP4",   "--as=536870912",  ".mp4", 0},
        {        "256 MB, MP4",   "--as=268435456",  ".mp4", 1},
        {       "256 MB, WebM",   "--as=268435456", ".webm", 1},
        {"256 MB of data, MP4", "--data=268435456",  ".mp4", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string video_path = In(std::string("show") + c.ending);
        ShellResult run =
            RunTextdemo("--headless --delay 200 --seed 1 --key-at-frame 401 --video " + video_path,
                        std::string("prlimit ") + c.limit + " ");
        ASSERT_EQ(run.status, c.status) << run.err;
        ASSERT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.err,
                      "textdemo: " + video_path + " holds the show up to 0:08 (frame 400)\n");
            DecodedVideo video = DecodeVideo(video_path);
            EXPECT_EQ(video.error, "");
            EXPECT_EQ(video.pictures.size(), 400u);
        } else {
            EXPECT_EQ(run.err.rfind("textdemo: not enough memory for the video at 1440x1080 (", 0),
                      0u)
                << run.err;
        }
        fs::remove(video_path);
    }
#endif
}

// Under a limit of threads (as a user the limit holds for, not root, and of
// the test's own, whom no other process counts against it): a
// limit that leaves too few for the video is said before the show, in one
// line, the user's files as they were; one that leaves a few gives fewer
// encoders and a whole file. Never an abort.
TEST_F(VideoCli, AThreadLimitSizesTheRenderOrEndsItInOneLine)
{
    if (const std::string why = testing::WhyNoThreadLimitTest(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    const std::string old = "the user's own file\n";
    for (const char* ending : {".mp4", ".mkv", ".webm"}) {
        for (const int tasks : {1, 2, 3, 5}) {
            SCOPED_TRACE(std::string(ending) + ", --nproc=" + std::to_string(tasks));
            const std::string video_path = In(std::string("v") + ending);
            const std::string page_path = In("p.html");
            for (const std::string& path : {video_path, page_path}) {
                std::ofstream(path) << old;
                ASSERT_EQ(chmod(path.c_str(), 0666), 0);
            }
            ShellResult run = RunTextdemo("--headless --delay 200 --seed 1 --clip 1-150 --video " +
                                              video_path + " --html " + page_path,
                                          testing::AsUserOfItsOwn() +
                                              "prlimit --nproc=" + std::to_string(tasks) + " ");
            // Room for the muxer and one worker takes three (the show's own
            // thread is one).
            const int status = tasks < 3 ? 1 : 0;
            ASSERT_EQ(run.status, status) << run.err;
            if (status == 1) {
                EXPECT_EQ(
                    run.err.rfind("textdemo: cannot start the video's threads (it takes 2; ", 0),
                    0u)
                    << run.err;
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
                EXPECT_EQ(testing::ReadText(video_path), old);
                EXPECT_EQ(testing::ReadText(page_path), old);
            } else {
                EXPECT_EQ(run.err, "") << run.err;
                DecodedVideo video = DecodeVideo(video_path);
                EXPECT_EQ(video.error, "");
                EXPECT_EQ(video.pictures.size(), 150u);
                EXPECT_NE(testing::ReadText(page_path).find("</html>"), std::string::npos);
            }
            EXPECT_EQ(testing::Listing(dir),
                      (std::vector<std::string>{std::string("p.html"), std::string("v") + ending}));
            fs::remove(video_path);
            fs::remove(page_path);
        }
    }
}

// A control group of the test's own under this process's, for the
// controller (v1) or the unified hierarchy (v2), where this machine lets
// the test make one with that limit's file: unset where it cannot.
struct TestGroup {
    std::string dir;
    std::string limit_file;
};
std::optional<TestGroup> MakeTestGroup(const char* controller, const char* v2_file,
                                       const char* v1_file)
{
    const std::string proc_cgroup = testing::ReadText("/proc/self/cgroup");
    const std::string mountinfo = testing::ReadText("/proc/self/mountinfo");
    for (const char* name : {"", controller}) {
        const std::optional<std::string> group = CgroupOf(proc_cgroup, name);
        const std::optional<std::string> found =
            group ? CgroupDirectory(mountinfo, name, *group) : std::nullopt;
        if (!found) {
            continue;
        }
        const std::string candidate = *found + "/textdemo-test-" + std::to_string(getpid());
        const std::string file = *name == '\0' ? v2_file : v1_file;
        std::error_code error;
        if (fs::create_directory(candidate, error) && fs::exists(candidate + file)) {
            return TestGroup{candidate, file};
        }
        fs::remove(candidate, error);
    }
    return std::nullopt;
}

// In a control group with a memory limit (the kernel kills what goes past
// it), where this machine lets the test make one.
TEST_F(VideoCli, AControlGroupsMemoryLimitSizesTheRender)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own memory would not fit the group's limit";
#endif
    const std::optional<TestGroup> group =
        MakeTestGroup("memory", "/memory.max", "/memory.limit_in_bytes");
    if (!group) {
        GTEST_SKIP() << "no memory control group can be made here";
    }
    const std::string& group_dir = group->dir;
    const std::string& limit_file = group->limit_file;
    {
        std::FILE* limit = std::fopen((group_dir + limit_file).c_str(), "w");
        ASSERT_NE(limit, nullptr);
        std::fputs("419430400", limit);
        ASSERT_EQ(std::fclose(limit), 0);
    }
    const std::string video_path = In("show.mp4");
    // The shell joins the group, and the program with it.
    ShellResult run =
        RunTextdemo("--headless --delay 200 --seed 1 --key-at-frame 1201 --video " + video_path,
                    "echo $$ > '" + group_dir + "/cgroup.procs'; ");
    rmdir(group_dir.c_str());
    ASSERT_EQ(run.status, 0) << run.err;
    DecodedVideo video = DecodeVideo(video_path);
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.pictures.size(), 1200u);
}

// In a control group with a limit of tasks, where this machine lets the
// test make one: the shell and the program take two, and the video needs
// two more (the muxer and one worker). One short of that is said before
// the show, the user's file as it was; with them the file is whole.
TEST_F(VideoCli, AControlGroupsLimitOfTasksSizesTheRender)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own threads count against the limit";
#endif
    const std::optional<TestGroup> group = MakeTestGroup("pids", "/pids.max", "/pids.max");
    if (!group) {
        GTEST_SKIP() << "no control group with a limit of tasks can be made here";
    }
    const std::string& group_dir = group->dir;
    const std::string video_path = In("v.webm");
    for (const int tasks : {3, 4}) {
        SCOPED_TRACE("pids.max " + std::to_string(tasks));
        std::ofstream(group_dir + "/pids.max") << tasks;
        std::ofstream(video_path) << "the user's own file\n";
        ShellResult run =
            RunTextdemo("--headless --delay 200 --seed 1 --clip 1-150 --video " + video_path,
                        "echo $$ > '" + group_dir + "/cgroup.procs'; ");
        if (tasks == 3) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err.rfind("textdemo: cannot start the video's threads (it takes 2; the "
                                    "limit is 3 tasks in the control group",
                                    0),
                      0u)
                << run.err;
            EXPECT_EQ(testing::ReadText(video_path), "the user's own file\n");
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            DecodedVideo video = DecodeVideo(video_path);
            EXPECT_EQ(video.error, "");
            EXPECT_EQ(video.pictures.size(), 150u);
        }
    }
    rmdir(group_dir.c_str());
}

// Killed where nothing can be finished: the MP4 plays up to its last
// fragment, which is no further than a stretch behind what it held when
// the kill came.
TEST_F(VideoCli, AnMp4KilledMidRenderPlaysUpToItsLastFragment)
{
    const std::string video_path = In("show.mp4");
    const std::unique_ptr<testing::Child> program =
        StartTextdemo({"--headless", "--delay", "200", "--seed", "1", "--video-size", "720x400",
                       "--video", video_path},
                      In("errors.txt"));
    ASSERT_TRUE(program->Started());
    // Read while it is written: several stretches in. The reader's
    // complaints about a file not yet begun would fill the log.
    av_log_set_level(AV_LOG_QUIET);
    std::size_t seen = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen < 500 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = DecodeVideo(video_path).pictures.size();
    }
    ASSERT_TRUE(program->Signal(SIGKILL));
    const int status = program->Wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "ended before the kill";
    ASSERT_GE(seen, 500u);

    DecodedVideo video = DecodeVideo(video_path);
    EXPECT_TRUE(video.error.empty() || video.error.rfind("read:", 0) == 0) << video.error;
    ASSERT_GE(video.pictures.size(), seen);
    for (std::size_t k = 0; k < video.pictures.size(); ++k) {
        ASSERT_NEAR(video.pictures[k].seconds, static_cast<double>(k) * 0.02, 1e-6) << k;
    }
}

// Ctrl-C, then Ctrl-C again while the file is being finished: the second
// is noted, not obeyed, so the file is finished whole, says how far it got,
// and the program still ends by the signal.
TEST_F(VideoCli, ASecondInterruptWhileFinishingLetsTheFileBeFinished)
{
    const std::string video_path = In("show.mp4");
    const std::string frames_path = In("frames.bin");
    const std::string errors_path = In("errors.txt");
    // A small picture: the stretches under way finish well within the 5 s
    // that a second interrupt grants, even on a busy machine.
    const std::unique_ptr<testing::Child> program =
        StartTextdemo({"--headless", "--delay", "200", "--seed", "1", "--frames", frames_path,
                       "--video-size", "720x400", "--video", video_path},
                      errors_path);
    ASSERT_TRUE(program->Started());
    EXPECT_TRUE(testing::WaitForFrames(frames_path, 1000, std::chrono::seconds(60)));
    ASSERT_TRUE(program->Signal(SIGINT));
    ASSERT_TRUE(InterruptWhileFinishing(*program, std::chrono::seconds(10)))
        << "the finishing was not seen";

    const std::string errors = testing::ReadText(errors_path);
    const std::optional<Held> said = HeldLine(errors, video_path, "show");
    ASSERT_TRUE(said.has_value()) << errors;
    const unsigned long long held = said->frames;
    EXPECT_EQ(said->seconds, held / 50);
    // The stretches no encoder had begun are left out: the file ends at the
    // start of one, within the show as far as it ran.
    EXPECT_GT(held, 0u);
    EXPECT_EQ(held % 100, 0u);
    EXPECT_LE(held, ReadFrames(frames_path).size());
    DecodedVideo video = DecodeVideo(video_path);
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.pictures.size(), held);
}

// Ctrl-C, and again while a WebM and the quick captures are finished: the
// page, the sound, the recording and the dump are finished first, whole,
// and say what they hold. Asked a third time while the video is still
// being finished, the run ends at once, and the one line it leaves says
// the video was not finished. Either way only the captures are left.
TEST_F(VideoCli, ASecondInterruptFinishesTheQuickCapturesFirst)
{
    for (const bool third : {false, true}) {
        SCOPED_TRACE(third ? "three interrupts" : "two interrupts");
        const std::string errors_path = In("errors.txt");
        const std::unique_ptr<testing::Child> program =
            StartTextdemo({"--headless", "--delay", "200", "--seed", "1", "--frames", In("f.bin"),
                           "--video", In("dc.webm"), "--html", In("dc.html"), "--wav", In("dc.wav"),
                           "--record", In("dc.cast")},
                          errors_path);
        ASSERT_TRUE(program->Started());
        ASSERT_TRUE(testing::WaitForFrames(In("f.bin"), 1000, std::chrono::seconds(60)));
        ASSERT_TRUE(program->Signal(SIGINT));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!HasThread(program->Pid(), "finishing") &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(program->Signal(SIGINT));
        if (third) {
            // The page, the sound and the recording take well under a
            // second; the WebM's last stretches at 1440x1080 take several.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            program->Signal(SIGINT);
        }
        const int status = program->Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;

        const std::string errors = testing::ReadText(errors_path);
        for (const char* name : {"f.bin", "dc.wav", "dc.cast", "dc.html"}) {
            EXPECT_NE(errors.find("textdemo: " + In(name) + " holds "), std::string::npos)
                << name << ": " << errors;
        }
        const std::string page = testing::ReadText(In("dc.html"));
        EXPECT_NE(page.find("</html>"), std::string::npos);
        const std::string cut = "textdemo: " + In("dc.webm") + " was not finished: ";
        std::vector<std::string> made = {"dc.cast", "dc.html", "dc.wav", "errors.txt", "f.bin"};
        if (errors.find(cut) != std::string::npos) {
#if !defined(__SANITIZE_THREAD__)
            // Two interrupts leave the WebM its grace, which its last
            // stretches fit in; under the thread sanitizer they take longer
            // than all of it.
            EXPECT_TRUE(third) << errors;
#endif
            EXPECT_TRUE(errors.ends_with(" if anything)\n")) << errors;
            // Cut before its first pictures went in (a slow build), the
            // video was never made.
            if (fs::exists(In("dc.webm"))) {
                made.insert(made.begin() + 3, "dc.webm");
            }
        } else {
            EXPECT_TRUE(HeldLine(errors, In("dc.webm"), "show").has_value()) << errors;
            EXPECT_EQ(DecodeVideo(In("dc.webm")).error, "");
            made.insert(made.begin() + 3, "dc.webm");
        }
        EXPECT_EQ(testing::Listing(dir), made);
        for (const std::string& name : testing::Listing(dir)) {
            fs::remove(dir / name);
        }
    }
}

// Ctrl-C twice while the last stretches are encoded, stretches that take
// longer than all the grace the second gives (the plasma road's at
// 1440x1080, in VP9, twelve side by side): those still under way near its
// end are cut short, and the file is finished in time, whole, up to where
// the first of them got, and says how far that is.
TEST_F(VideoCli, TwoInterruptsDuringSlowStretchesStillFinishTheFileInTime)
{
#if defined(__SANITIZE_THREAD__)
    // What is measured is that the cut stretches and the file's end fit in
    // the grace; the thread sanitizer slows the encoders past it.
    GTEST_SKIP() << "the grace is measured in the release build";
#endif
    const std::string video_path = In("road.webm");
    const std::string errors_path = In("errors.txt");
    const std::unique_ptr<testing::Child> program =
        StartTextdemo({"--headless", "--delay", "200", "--seed", "1", "--clip", "scene:plasma-road",
                       "--video", video_path},
                      errors_path);
    ASSERT_TRUE(program->Started());
    const pid_t pid = program->Pid();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!HasThread(pid, "finishing") && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(HasThread(pid, "finishing"));
    ASSERT_TRUE(program->Signal(SIGINT));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(program->Signal(SIGINT));
    const int status = program->Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;

    const std::string errors = testing::ReadText(errors_path);
    unsigned long long held = 550; // the whole clip, unless it says less
    if (!errors.empty()) {
        const std::optional<Held> said = HeldLine(errors, video_path, "clip");
        ASSERT_TRUE(said.has_value()) << errors;
        held = said->frames;
        EXPECT_LT(held, 550u);
    }
    // Cut off by the watchdog, the file would end in the middle of a
    // picture, short of what it held.
    DecodedVideo video = DecodeVideo(video_path);
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.pictures.size(), held);
}

// An interrupt that comes once the show has ended, while the last
// stretches are encoded, is obeyed too: what no encoder had begun is left
// out, the file says how far it goes, and the run ends by the signal.
TEST_F(VideoCli, AnInterruptWhileTheLastStretchesAreEncodedIsObeyed)
{
    const std::string video_path = In("credits.webm");
    const std::string errors_path = In("errors.txt");
    // The raster unscaled keeps the run to a second or two; the encoders
    // still trail the show by several stretches when it ends.
    const std::unique_ptr<testing::Child> program =
        StartTextdemo({"--headless", "--delay", "200", "--seed", "1", "--clip", "scene:16",
                       "--video-size", "720x400", "--video", video_path},
                      errors_path);
    ASSERT_TRUE(program->Started());
    ASSERT_TRUE(InterruptWhileFinishing(*program, std::chrono::seconds(120)))
        << "the finishing was not seen";

    const std::string errors = testing::ReadText(errors_path);
    unsigned long long held = 3025; // the whole clip, unless it says less
    if (!errors.empty()) {
        const std::optional<Held> said = HeldLine(errors, video_path, "clip");
        ASSERT_TRUE(said.has_value()) << errors;
        held = said->frames;
        EXPECT_EQ(held % 100, 0u);
    }
    DecodedVideo video = DecodeVideo(video_path);
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.pictures.size(), held);
}

// A fragmented MP4 needs no seeking: it can be written into a pipe.
TEST_F(VideoCli, AnMp4StreamsIntoAFifo)
{
    const std::string fifo_path = In("stream.mp4");
    const std::string copy_path = In("copy.mp4");
    testing::FifoCopy reader(fifo_path, copy_path);
    ASSERT_TRUE(reader.Made());
    ShellResult run = RunTextdemo("--headless --delay 200 --seed 1 --key-at-frame 301 "
                                  "--video-size 720x400 --video " +
                                  fifo_path);
    reader.Join();
    ASSERT_EQ(run.status, 0) << run.err;
    DecodedVideo video = DecodeVideo(copy_path);
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.pictures.size(), 300u);
}

// The tune's first note, 878 Hz asked of the timer, sounds at the pitch the
// timer makes of it, and starts with the frame after the first.
TEST_F(VideoCli, TheSoundStartsWithTheFirstNote)
{
    for (const char* ending : {".mp4", ".mkv", ".webm"}) {
        SCOPED_TRACE(ending);
        const std::string video_path = In(std::string("show") + ending);
        ShellResult run = RunTextdemo("--headless --delay 200 --seed 1 --key-at-frame 16 "
                                      "--video-size 720x400 --video " +
                                      video_path);
        ASSERT_EQ(run.status, 0) << run.err;
        DecodedVideo video = DecodeVideo(video_path);
        ASSERT_EQ(video.error, "");
        const std::vector<float>& sound = video.sound;
        ASSERT_GT(sound.size(), testing::SamplesAtMs(200));
        std::size_t onset = 0;
        while (onset < sound.size() && std::abs(sound[onset]) < 0.1f) {
            ++onset;
        }
        const double onset_s =
            video.sound_start_seconds + static_cast<double>(onset) / kSampleRateHz;
        // The tick after frame 1's wait starts it, as frame 2 is shown.
        EXPECT_NEAR(onset_s, 0.02, 0.02);
        EXPECT_NEAR(testing::MeasureToneHz(sound, onset + testing::SamplesAtMs(10),
                                           onset + testing::SamplesAtMs(150)),
                    878.6, 0.3);
    }
}

// The lossless sound track holds what --wav writes, sample for sample.
TEST_F(VideoCli, FlacSoundIsTheWavSampleForSample)
{
    const std::string video_path = In("show.mkv");
    const std::string wav_path = In("show.wav");
    ShellResult run = RunTextdemo("--headless --delay 200 --seed 1 --key-at-frame 200 "
                                  "--video-size 720x400 --wav " +
                                  wav_path + " --video " + video_path);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<float> wav = testing::Pcm16Samples(testing::ReadBytes(wav_path), 44);
    DecodedVideo video = DecodeVideo(video_path);
    ASSERT_EQ(video.error, "");
    ASSERT_EQ(video.sound.size(), wav.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < wav.size(); ++i) {
        differ += std::lround(video.sound[i] * 32768.0f) != std::lround(wav[i] * 32767.0f);
    }
    EXPECT_EQ(differ, 0u);
}

// Each container's sound as a player on FFmpeg's decoders hears it, with
// their default options (tests/tools/video_sound, byte for byte what the
// command-line tool writes to a WAV), lines up with --wav sample for sample:
// from the show's start and from a clip's. A lossy codec's samples are near
// the WAV's, and a shift of even one sample is found as a worse match. A
// priming or pre-skip left in, or skipped twice, shifts it by hundreds.
TEST_F(VideoCli, EachContainersSoundLinesUpWithTheWavInFfmpegsDecoders)
{
    struct Case {
        const char* ending;
        bool lossless;
        // The samples its last frame may add after the sound: AAC's frame
        // is 1024 samples, and players on FFmpeg keep its padding.
        std::size_t most_after;
        // How near a lossy codec comes to the sound, as signal to noise.
        double least_snr_db;
    };
    const Case cases[] = {
        { ".mp4", false, 1023, 40},
        { ".mkv",  true,    0,  0},
        {".webm", false,    0, 35},
    };
    const struct {
        const char* what;
        const char* options;
    } runs[] = {
        {"the show's start", "--key-at-frame 150"},
        {          "a clip",   "--clip 3100-3250"},
    };
    for (const auto& run : runs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(run.what) + ", " + c.ending);
            const std::string video_path = In(std::string("sound") + c.ending);
            const std::string wav_path = In("sound.wav");
            const std::string raw_path = In("sound.raw");
            ShellResult made =
                RunTextdemo(std::string("--headless --delay 200 --seed 1 ") + run.options +
                            " --video-size 720x400 --wav " + wav_path + " --video " + video_path);
            ASSERT_EQ(made.status, 0) << made.err;
            ShellResult decoded = testing::RunShell(testing::Quoted(TEXTDEMO_VIDEO_SOUND) + " " +
                                                    video_path + " " + raw_path);
            ASSERT_EQ(decoded.status, 0) << decoded.err;
            const std::vector<float> wav = testing::Pcm16Samples(testing::ReadBytes(wav_path), 44);
            const std::vector<float> heard = testing::Pcm16Samples(testing::ReadBytes(raw_path), 0);
            ASSERT_GT(wav.size(), testing::SamplesAtMs(1000));
            ASSERT_GE(heard.size(), wav.size());
            EXPECT_LE(heard.size() - wav.size(), c.most_after);
            // The error against the WAV with the decoded sound shifted by
            // `lag` samples.
            auto error_at = [&](long lag) {
                double error = 0;
                for (std::size_t i = 1100; i + 1100 < wav.size(); ++i) {
                    const double d =
                        heard[static_cast<std::size_t>(static_cast<long>(i) + lag)] - wav[i];
                    error += d * d;
                }
                return error;
            };
            if (c.lossless) {
                std::size_t differ = 0;
                for (std::size_t i = 0; i < wav.size(); ++i) {
                    differ += heard[i] != wav[i];
                }
                EXPECT_EQ(differ, 0u);
                continue;
            }
            double power = 0;
            for (std::size_t i = 1100; i + 1100 < wav.size(); ++i) {
                power += static_cast<double>(wav[i]) * wav[i];
            }
            const double aligned = error_at(0);
            const double snr_db = 10 * std::log10(power / aligned);
            EXPECT_GT(snr_db, c.least_snr_db);
            for (long lag : {-1024L, -312L, -1L, 1L, 312L, 1024L}) {
                const double shifted = error_at(lag);
                EXPECT_LT(aligned, shifted) << "the decoded sound matches the WAV better " << lag
                                            << " samples later (" << snr_db << " dB in line, "
                                            << 10 * std::log10(power / shifted) << " dB shifted)";
            }
        }
    }
}

// --video-max-size: each file at most the size asked, whole and playable,
// at the picture its end line names, the picture stepping down as the size
// shrinks against the clip's complexity; a size that cannot hold the clip is
// refused before the render, naming the least that would do, which then
// does.
TEST_F(VideoCli, AMaxSizeIsNeverExceededAndAnImpossibleOneIsRefused)
{
    // The plasma scene, frames 2343-2902: 11.2 s of the show's busiest
    // pictures; pong, 8 s of a few still ones, keeps the largest picture at
    // a rate that gives the plasma the smallest; the credits, a minute, in
    // which the sound's share counts.
    const std::string clip = "--headless --delay 200 --seed 1 --clip scene:plasma ";
    const struct {
        const char* size;
        uint64_t bytes;
        const char* ending;
        const char* picture;
        const char* scene;
        std::size_t pictures;
    } cases[] = {
        {"1.5M", 1'500'000,  ".mp4",   "720x540",  "plasma",  560},
        {  "3M", 3'000'000,  ".mp4",   "720x540",  "plasma",  560},
        {"4.2M", 4'200'000,  ".mp4",  "1080x810",  "plasma",  560},
        {  "8M", 8'000'000,  ".mp4", "1440x1080",  "plasma",  560},
        {  "3M", 3'000'000, ".webm",   "720x540",  "plasma",  560},
        {  "8M", 8'000'000, ".webm", "1440x1080",  "plasma",  560},
        {  "3M", 3'000'000,  ".mkv",   "720x540",  "plasma",  560},
        {  "1M", 1'000'000,  ".mp4", "1440x1080",    "pong",  400},
        {  "6M", 6'000'000, ".webm",   "720x540", "credits", 3025},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " " + c.size + " " + c.ending);
        const std::string path = In(std::string("fit") + c.ending);
        ShellResult run =
            RunTextdemo("--headless --delay 200 --seed 1 --clip scene:" + std::string(c.scene) +
                        " --video-max-size " + c.size + " --video " + path);
        ASSERT_EQ(run.status, 0) << run.err;
        const uint64_t bytes = fs::file_size(path);
        EXPECT_LE(bytes, c.bytes);
        // Not so far under that the look was thrown away.
        EXPECT_GT(bytes, c.bytes / 2);
        EXPECT_EQ(run.err, "textdemo: " + path + ": " + ByteSizeText(bytes) + " of " +
                               ByteSizeText(c.bytes) + " at " + c.picture + "\n");
        DecodedVideo video = DecodeVideo(path);
        EXPECT_EQ(video.error, "");
        EXPECT_EQ(std::to_string(video.width) + "x" + std::to_string(video.height), c.picture);
        EXPECT_EQ(video.pictures.size(), c.pictures);
        fs::remove(path);
    }

    const std::string path = In("small.mp4");
    ShellResult refused = RunTextdemo(clip + "--video-max-size 300K --video " + path);
    EXPECT_EQ(refused.status, 2);
    const std::string said = "textdemo: --video-max-size: 300K cannot hold the 0:11 of this "
                             "video, even at 720x540: it takes at least ";
    ASSERT_EQ(refused.err.substr(0, said.size()), said) << refused.err;
    EXPECT_FALSE(fs::exists(path));
    // "1.3 MB": the least size it names, given back, is enough.
    std::string least = refused.err.substr(said.size());
    const std::string unit = least.substr(least.find(' ') + 1, 1);
    least = least.substr(0, least.find(' ')) + (unit == "k" ? "K" : unit);
    ShellResult fits = RunTextdemo(clip + "--video-max-size " + least + " --video " + path);
    ASSERT_EQ(fits.status, 0) << least << ": " << fits.err;
    EXPECT_LE(fs::file_size(path), *ParseByteSize(least));

    // Into a pipe, the size is what went through it.
    const std::string fifo = In("stream.mp4");
    const std::string copy = In("copy.mp4");
    testing::FifoCopy reader(fifo, copy);
    ASSERT_TRUE(reader.Made());
    ShellResult streamed = RunTextdemo(clip + "--video-max-size 2M --video " + fifo);
    reader.Join();
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    const uint64_t bytes = fs::file_size(copy);
    EXPECT_LE(bytes, 2'000'000u);
    EXPECT_EQ(streamed.err, "textdemo: " + fifo + ": " + ByteSizeText(bytes) + " of " +
                                ByteSizeText(2'000'000) + " at 720x540\n");
    EXPECT_EQ(DecodeVideo(copy).pictures.size(), 560u);
}

TEST_F(VideoCli, WaitsOfNoTimeKeepTheLastFrameOfEachMillisecond)
{
    const std::string video_path = In("show.mp4");
    ShellResult run =
        RunTextdemo("--headless --delay 5 --seed 1 --key-at-frame 30 --video " + video_path);
    ASSERT_EQ(run.status, 0) << run.err;
    // The line of those left out, and the one of how far the file goes.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_NE(run.err.find("left out"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("holds the show up to"), std::string::npos) << run.err;
    DecodedVideo video = DecodeVideo(video_path);
    ASSERT_EQ(video.error, "");
    EXPECT_EQ(video.pictures.size(), 1u);
}

// Watched on the real clock without a terminal (recorded unseen), then
// ended from outside: the video is finished and plays.
TEST_F(VideoCli, AVideoEndedBySigtermStillPlays)
{
    const std::string video_path = In("show.mp4");
    const std::string cast_path = In("show.cast");
    const std::string frames_path = In("frames.bin");
    const std::unique_ptr<testing::Child> program =
        StartTextdemo({"--delay", "200", "--audio", "none", "--record", cast_path, "--video-size",
                       "720x400", "--video", video_path, "--frames", frames_path},
                      "/dev/null");
    ASSERT_TRUE(program->Started());
    // A second of the show, 20 ms a frame.
    EXPECT_TRUE(testing::WaitForFrames(frames_path, 50, std::chrono::seconds(60)));
    ASSERT_TRUE(program->Signal(SIGTERM));
    const int status = program->Wait();
    // The exit path runs, then the program ends by the signal itself.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;

    DecodedVideo video = DecodeVideo(video_path);
    ASSERT_EQ(video.error, "");
    ASSERT_GE(video.pictures.size(), 10u);
    // Real timestamps: increasing, about 20 ms apart.
    for (std::size_t i = 1; i < video.pictures.size(); ++i) {
        EXPECT_GT(video.pictures[i].seconds, video.pictures[i - 1].seconds) << i;
    }
    const double span = video.pictures.back().seconds - video.pictures.front().seconds;
    EXPECT_NEAR(span / static_cast<double>(video.pictures.size() - 1), 0.02, 0.01);
    EXPECT_NEAR(static_cast<double>(video.sound.size()) / kSampleRateHz, span, 0.1);
}

// Stopped by a signal, watched or headless, a video's sound ends with its
// last picture, within a frame (20 ms), in every container (it once ran on
// for seconds).
TEST_F(VideoCli, AStoppedVideosSoundEndsWithItsLastPicture)
{
    for (const char* ending : {".mp4", ".mkv", ".webm"}) {
        for (const bool watched : {true, false}) {
            const int signal = watched ? SIGTERM : SIGINT;
            SCOPED_TRACE(std::string(ending) + (watched ? ", watched" : ", headless"));
            const std::string video_path = In(std::string("show") + ending);
            const std::string frames_path = In("frames.bin");
            std::vector<std::string> arguments = {
                "--delay",   "200",          "--seed",  "1",       "--frames",
                frames_path, "--video-size", "720x400", "--video", video_path};
            if (watched) {
                // Unseen, on the real clock: recorded, without a terminal.
                arguments.insert(arguments.end(), {"--audio", "none", "--record", In("r.cast")});
            } else {
                arguments.insert(arguments.begin(), "--headless");
            }
            const std::unique_ptr<testing::Child> program =
                StartTextdemo(arguments, In("errors.txt"));
            ASSERT_TRUE(program->Started());
            EXPECT_TRUE(testing::WaitForFrames(frames_path, watched ? 100 : 1000,
                                               std::chrono::seconds(60)));
            ASSERT_TRUE(program->Signal(signal));
            const int status = program->Wait();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;

            DecodedVideo video = DecodeVideo(video_path);
            ASSERT_EQ(video.error, "");
            ASSERT_GE(video.pictures.size(), 10u);
            // The last picture's own frame, from its start: a frame on
            // either side of it (the sound's codec rounds its end to its
            // own frames, Opus's of 20 ms with a lead of 6.5 ms).
            const double last = video.pictures.back().seconds;
            const double sound_end =
                video.sound_start_seconds + static_cast<double>(video.sound.size()) / kSampleRateHz;
            EXPECT_GE(sound_end, last - 0.02) << video.pictures.size() << " pictures";
            EXPECT_LE(sound_end, last + 0.04) << video.pictures.size() << " pictures";
            for (const std::string& name : testing::Listing(dir)) {
                fs::remove(dir / name);
            }
        }
    }
}

// Watched on the real clock with waits of 1 ms, a thousand frames a second
// that no encoder of 1440x1080 pictures keeps up with: frames are dropped
// and counted, the show runs at its own pace, and what was kept plays.
TEST_F(VideoCli, AnEncoderThatFallsBehindDropsFramesWithoutHoldingUpTheShow)
{
    const std::string video_path = In("show.webm");
    const std::string cast_path = In("show.cast");
    const std::string errors_path = In("errors.txt");
    const std::string frames_path = In("frames.bin");
    const std::unique_ptr<testing::Child> program =
        StartTextdemo({"--delay", "10", "--audio", "none", "--record", cast_path, "--video",
                       video_path, "--frames", frames_path},
                      errors_path);
    ASSERT_TRUE(program->Started());
    // Each frame waits at least its millisecond, so these take more than a
    // second of real time, however fast the machine.
    EXPECT_TRUE(testing::WaitForFrames(frames_path, 1200, std::chrono::seconds(60)));
    ASSERT_TRUE(program->Signal(SIGTERM));
    const int status = program->Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const std::string errors = testing::ReadText(errors_path);

    // The line of the drops, and, if frames fell on the same millisecond as
    // the next, the line of those left out.
    auto line_of = [&errors](const char* text) {
        const std::size_t found = errors.find(text);
        if (found == std::string::npos) {
            return std::string();
        }
        const std::size_t begin = errors.rfind('\n', found);
        return errors.substr(begin == std::string::npos ? 0 : begin + 1);
    };
    unsigned long long dropped = 0;
    unsigned long long offered = 0;
    ASSERT_EQ(std::sscanf(line_of("frames dropped").c_str(),
                          "textdemo: video: %llu of %llu frames dropped: the encoder fell behind",
                          &dropped, &offered),
              2)
        << errors;
    EXPECT_GT(dropped, 0u);
    unsigned long long merged = 0;
    if (const std::string left_out = line_of("left out"); !left_out.empty()) {
        unsigned long long reached = 0;
        ASSERT_EQ(std::sscanf(left_out.c_str(), "textdemo: video: %llu of %llu frames were left",
                              &merged, &reached),
                  2)
            << errors;
        EXPECT_EQ(reached, offered - dropped);
    }

    DecodedVideo video = DecodeVideo(video_path);
    ASSERT_EQ(video.error, "");
    ASSERT_GE(video.pictures.size(), 10u);
    EXPECT_EQ(video.pictures.size() + merged + dropped, offered);
    for (std::size_t i = 1; i < video.pictures.size(); ++i) {
        EXPECT_GT(video.pictures[i].seconds, video.pictures[i - 1].seconds) << i;
    }
    // The show's own time for the frames it offered, 1 ms each, against the
    // real time they took: an encoder that held it up would have made each
    // take as long as a picture takes to encode (4 ms and more).
#if !defined(__SANITIZE_THREAD__)
    // The thread sanitizer slows the encoder many times over: how much of
    // the show's time the kept pictures span is then no measure of its pace.
    const double span_ms = (video.pictures.back().seconds - video.pictures.front().seconds) * 1e3;
    EXPECT_GT(span_ms, 1000.0);
    EXPECT_LT(span_ms / static_cast<double>(offered), 2.5) << offered << " frames in " << span_ms;
#endif
}

} // namespace
} // namespace textdemo
