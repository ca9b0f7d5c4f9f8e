// --clip: which frames a clip is, what its captures hear of the show, and
// the captures of a real run holding that stretch, picture and sound.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/audio_analysis.h"
#include "platform/clip.h"
#include "platform/raster/raster.h"
#include "platform/setup/font_file.h"
#include "platform/video/video_file.h"
#include "support/capture_log.h"
#include "support/files.h"
#include "support/folder_test.h"
#include "support/process.h"
#include "support/pty_program.h"
#include "support/text_files.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;

TEST(Clip, ReadsRangesAndScenes)
{
    // The lengths of the scenes in frames, 35 in all. The second starts after the first ten and is
    // five long, hence 11 to 15; the third runs from 16 to 35.
    const std::vector<uint32_t> scenes = {10, 5, 20};
    // "plasma" is also the start of "plasma-road", so a match by prefix would pick the wrong scene
    // or find two.
    const std::vector<std::string> names = {"bar", "plasma", "plasma-road"};
    const std::string no_scene =
        " is not a scene of the show: they are 1 to 3, or by name bar, plasma, plasma-road";
    struct Case {
        const char* text;
        std::optional<FrameClip> clip;
        std::string problem;
    };
    const Case cases[] = {
        {                     "1-35",  FrameClip{1, 35},            ""                                                        },
        {                      "7-7",   FrameClip{7, 7},                                                                    ""},
        {                  "scene:1",  FrameClip{1, 10},                                                                    ""},
        {                  "scene:2", FrameClip{11, 15},                                                                    ""},
        {                  "scene:3", FrameClip{16, 35},                                                                    ""},
        {                 "scene:+3", FrameClip{16, 35},                                                                    ""},
        {                "scene:bar",  FrameClip{1, 10},                                                                    ""},
        {             "scene:plasma", FrameClip{11, 15},                                                                    ""},
        {        "scene:plasma-road", FrameClip{16, 35},                                                                    ""},
        {                     "1-36",      std::nullopt,                       "'1-36' reaches past the show's last frame, 35"},
        {                    "20-10",      std::nullopt,                                       "'20-10' ends before it begins"},
        {                      "0-5",      std::nullopt,
         "'0-5' is not FIRST-LAST (frames counted from 1), scene:N or scene:NAME"                                             },
 // Signs as in scene:+3.
        {                     "5-+9",   FrameClip{5, 9},                                                                    ""},
        {                     "+5-9",   FrameClip{5, 9},                                                                    ""},
        {                    "+5-+9",   FrameClip{5, 9},                                                                    ""},
        {                     "5--9",      std::nullopt,
         "'5--9' is not FIRST-LAST (frames counted from 1), scene:N or scene:NAME"                                            },
        {                    "++5-9",      std::nullopt,
         "'++5-9' is not FIRST-LAST (frames counted from 1), scene:N or scene:NAME"                                           },
 // Numbers too large for any show are past its end.
        {             "1-4294967296",      std::nullopt,               "'1-4294967296' reaches past the show's last frame, 35"},
        {"1-99999999999999999999999",      std::nullopt,
         "'1-99999999999999999999999' reaches past the show's last frame, 35"                                                 },
        {                       "12",      std::nullopt,
         "'12' is not FIRST-LAST (frames counted from 1), scene:N or scene:NAME"                                              },
        {                         "",      std::nullopt, "'' is not FIRST-LAST (frames counted from 1), scene:N or scene:NAME"},
        {                   "plasma",      std::nullopt,
         "'plasma' is not FIRST-LAST (frames counted from 1), scene:N or scene:NAME"                                          },
        {                  "scene:4",      std::nullopt,                                                "'scene:4'" + no_scene},
        {                  "scene:0",      std::nullopt,                                                "'scene:0'" + no_scene},
 // Names are matched whole and as written.
        {              "scene:plasm",      std::nullopt,                                            "'scene:plasm'" + no_scene},
        {             "scene:Plasma",      std::nullopt,                                           "'scene:Plasma'" + no_scene},
        {                   "scene:",      std::nullopt,                                                 "'scene:'" + no_scene},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // New for each case, so that an accepted clip is also checked to leave the message empty.
        std::string problem;
        EXPECT_EQ(ParseClip(c.text, scenes, names, 35, problem), c.clip);
        EXPECT_EQ(problem, c.problem);
    }
    // A show of unknown length bounds nothing.
    std::string problem;
    // A length of 0 stands for unknown. What bounds the clip then is the largest 32-bit number,
    // 4294967295, so the range ending one above it is still refused.
    EXPECT_EQ(ParseClip("1-99999", scenes, names, 0, problem), (FrameClip{1, 99999}));
    EXPECT_EQ(ParseClip("1-4294967296", scenes, names, 0, problem), std::nullopt);
    EXPECT_EQ(problem, "'1-4294967296' reaches past the show's last frame, 4294967295");
}

// What a listener of the speaker heard, one line an event.
class HeardTones final : public ToneSink {
  public:
    // Only refers to the log, which must outlive the sink. The test keeps the log itself because
    // the sink is handed over to the wrapper and cannot be asked afterwards.
    explicit HeardTones(std::vector<std::string>& log) : log_(log) {}
    void SetTone(uint16_t frequency_hz, uint64_t elapsed_us) override
    {
        log_.push_back("tone " + std::to_string(frequency_hz) + " at " +
                       std::to_string(elapsed_us));
    }
    bool Close(uint64_t elapsed_us) override
    {
        log_.push_back("close at " + std::to_string(elapsed_us));
        return true;
    }

  private:
    std::vector<std::string>& log_;
};

// Eight frames 20 ms apart, as the seam hands them on: scenes start at
// frames 1 and 5, and each frame's tune tick changes the tone to 100 Hz
// times the frame's number 5 ms after it is drawn.
void PlayEightFrames(ClipWindow& window, CaptureSink& capture, ToneSink& tones)
{
    for (uint8_t frame = 1; frame <= 8; ++frame) {
        // Frame 1 is at 0, frame 3 at 40,000 and frame 8 at 140,000 µs; the show closes 30 ms
        // after that.
        const uint64_t us = (frame - 1) * 20'000ULL;
        if (frame == 1 || frame == 5) {
            // The scene is told before its first frame is drawn, so at frame 5 the capture hears
            // of it while the window still stands at frame 4.
            capture.SceneStarted(us);
        }
        // Both wrappers go by this one window, so it is told of each frame once, and before the
        // capture is handed the picture.
        window.FrameDrawn(us);
        // The first byte carries the frame's number and the rest are zero; the log prints that
        // byte to say which frame arrived.
        const uint8_t video[kVideoBytes] = {frame};
        capture.FrameDrawn(video, us);
        capture.ToneChanged(uint16_t{100} * frame, us + 5000);
        tones.SetTone(uint16_t{100} * frame, us + 5000);
    }
    capture.Close(170'000);
    tones.Close(170'000);
}

TEST(Clip, CapturesHearOnlyTheClipOnItsOwnClock)
{
    // Shared, because the capture's wrapper and the tone sink's wrapper both hold it while the
    // test goes on feeding it frames.
    auto window = std::make_shared<ClipWindow>(FrameClip{3, 5});
    std::vector<std::string> heard;
    std::vector<std::string> heard_tones;
    std::unique_ptr<CaptureSink> capture =
        ClipCapture(std::make_unique<testing::CaptureLog>(
                        heard, [](const uint8_t* video) { return std::to_string(video[0]); }),
                    window);
    std::unique_ptr<ToneSink> tones =
        ClipToneSink(std::make_unique<HeardTones>(heard_tones), window);
    // The clip's zero is frame 3, at 40,000 µs of the show. Frame 4 at 60,000 thus becomes 20,000,
    // and its tone at 65,000 becomes 25,000. Frame 6 at 100,000 ends the clip at 60,000, so the
    // close at 170,000 is not what the captures see.
    PlayEightFrames(*window, *capture, *tones);
    // The tone of frame 2 sounds when frame 3 is shown; frame 5's lasts until
    // frame 6 is shown, 60 ms into the clip; the scene of the frames before
    // the clip is told at its start, so that the next is the second.
    const std::vector<std::string> expected = {
        "scene at 0",        "tone 200 at 0",     "frame 3 at 0",   "tone 300 at 5000",
        "frame 4 at 20000",  "tone 400 at 25000", "scene at 40000", "frame 5 at 40000",
        "tone 500 at 45000", "close at 60000",
    };
    EXPECT_EQ(heard, expected);
    const std::vector<std::string> expected_tones = {
        "tone 200 at 0",     "tone 300 at 5000", "tone 400 at 25000",
        "tone 500 at 45000", "close at 60000",
    };
    // The same tones at the same times as the capture heard, without the frames and scenes, which
    // a tone sink is not told.
    EXPECT_EQ(heard_tones, expected_tones);
}

using ClipCli = testing::FolderTest;

// Frames 2501-2600 of the show: the video's pictures are those frames
// exactly, its sound and the WAV are the tune from its note at frame 2501,
// and the recording starts with that frame at 0 and ends 2 s later.
TEST_F(ClipCli, EveryCaptureHoldsTheStretchPictureAndSound)
{
    const std::string frames = In("f.bin");
    const std::string video_path = In("clip.mkv");
    const std::string wav_path = In("clip.wav");
    const std::string cast_path = In("clip.cast");
    const std::string log_path = In("tones.log");
    // The key comes at frame 2700, after the clip, so the show itself does not end with it.
    // Lossless video is what allows the pictures to be compared pixel by pixel, and its size has
    // to be that of the raster drawn below.
    testing::ShellResult run = testing::RunTextdemo(
        "--headless --delay 200 --seed 1 --key-at-frame 2700 --clip 2501-2600 --frames " + frames +
        " --speaker-log " + log_path + " --video-size 720x400 --video-quality lossless --video " +
        video_path + " --wav " + wav_path + " --record " + cast_path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The show itself ran on, and its own captures hold all of it.
    const std::vector<uint8_t> dump = testing::ReadBytes(frames);
    // The dump is not cut to the clip, so it must reach frame 2600. This has to hold before the
    // loop below points into it.
    ASSERT_GE(dump.size(), std::size_t{2600} * kVideoBytes);

    testing::DecodedVideo video = testing::DecodeVideo(video_path, {}, true);
    ASSERT_EQ(video.error, "");
    ASSERT_EQ(video.pictures.size(), 100u);
    EXPECT_DOUBLE_EQ(video.pictures[0].seconds, 0.0);
    std::optional<Font> font = LoadPictureFont("");
    ASSERT_TRUE(font.has_value());
    Raster raster(*font, false);
    // Looks at pictures 0, 33, 66 and 99, so the first and last of the clip are among them.
    for (std::size_t k = 0; k < video.pictures.size(); k += 33) {
        // Frame n starts at (n - 1) frames into the dump. Picture 0 is frame 2501 and so lies at
        // 2500, and picture k at 2500 + k.
        raster.Update(dump.data() + (2500 + k) * kVideoBytes, true);
        const std::vector<uint32_t> expected(raster.Pixels(),
                                             raster.Pixels() + raster.Width() * raster.Height());
        EXPECT_TRUE(video.pictures[k].pixels == expected) << "picture " << k;
    }

    // Frames 2501-2511 sound 878 Hz: the clip starts with it.
    const std::vector<std::string> tones = testing::Lines(testing::ReadText(log_path));
    ASSERT_GE(tones.size(), 2511u);
    // The log has a line per frame counted from 1, so index 2500 is frame 2501.
    EXPECT_EQ(tones[2500], "878");
    const std::vector<float> wav = testing::Pcm16Samples(testing::ReadBytes(wav_path), 44);
    EXPECT_EQ(wav.size(), testing::SamplesAtMs(2000));
    // Eleven frames of 20 ms hold this note for 220 ms, and the stretch measured, 5 to 200 ms,
    // lies inside it. The log has whole hertz, while the sound itself is measured at 878.6.
    EXPECT_NEAR(testing::MeasureToneHz(wav, testing::SamplesAtMs(5), testing::SamplesAtMs(200)),
                878.6, 0.3);
    // Must stop the test on a mismatch, since the loop below uses one index for both.
    ASSERT_EQ(video.sound.size(), wav.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < wav.size(); ++i) {
        // Both sounds are brought back to whole 16-bit steps, each by its own scale, and compared
        // as integers. Each sample that differs adds one, so a failure gives a count instead of
        // thousands of lines.
        differ += std::lround(video.sound[i] * 32768.0f) != std::lround(wav[i] * 32767.0f);
    }
    EXPECT_EQ(differ, 0u);

    const std::vector<std::string> cast = testing::Lines(testing::ReadText(cast_path));
    ASSERT_GE(cast.size(), 3u);
    EXPECT_EQ(cast[1].rfind("[0.000000, \"o\", \"\\u001b[?7l", 0), 0u) << cast[1];
    // 100 frames of 20 ms make the 2 s at which the last event stands.
    EXPECT_EQ(cast.back().rfind("[2.000000, \"o\", ", 0), 0u) << cast.back();
}

// A render's progress line counts the clip's frames and time, not the
// show's: the credits are a minute of it.
TEST_F(ClipCli, TheProgressLineTellsTheClip)
{
    using namespace std::chrono_literals;
    // Run on a pseudo-terminal, so that the program writes its progress line as it would for a
    // user. Scene 16 is the last one, the credits.
    testing::PtyProgram program({TEXTDEMO_BINARY, "--headless", "--delay", "200", "--seed", "1",
                                 "--clip", "scene:16", "--video", In("credits.mp4")});
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(program.WaitForOutput(" of 1:00, ", 60s)) << program.Output();
    // The render need not finish: Ctrl-C typed at the terminal becomes an interrupt signal.
    program.Type("\x03");
    const std::optional<int> status = program.WaitExit(60s);
    ASSERT_TRUE(status.has_value());
    // The program must have died of the signal itself; an ordinary exit with an error status would
    // not pass.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
    // 3:31 is the length of the whole show: 10568 frames of 20 ms are 211 s. It is looked for in
    // the complete output, after the program has ended.
    EXPECT_EQ(program.Output().find(" of 3:31"), std::string::npos) << program.Output();
}

TEST_F(ClipCli, AClipOutsideTheShowIsAUsageError)
{
    const std::string wav = " --wav " + In("x.wav");
    const std::string no_scene =
        " is not a scene of the show: they are 1 to 16, or by name loading-bar, intro-scroller, "
        "plasma-letters, plasma, plasma-road, part-two, blank, gaming-scroller, precalc-scroller, "
        "curtain, pong, pentagram, pentagram-scroller, braid, braid-fade, credits";
    struct Case {
        std::string arguments;
        std::string message;
    };
    // Each case is just outside: a first frame that exists with a last one past the end, a number
    // one above the 16 scenes, and a real name with one letter too many.
    const Case cases[] = {
        {       "--clip 10568-10569" + wav, "'10568-10569' reaches past the show's last frame, 10568"},
        {          "--clip scene:17" + wav,                                   "'scene:17'" + no_scene},
        {"--clip scene:plasma-roads" + wav,                         "'scene:plasma-roads'" + no_scene},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        testing::ShellResult run = testing::RunTextdemo("--headless --delay 200 " + c.arguments);
        EXPECT_EQ(run.status, 2);
        // The message is compared whole, so nothing else may be printed.
        EXPECT_EQ(run.err, "textdemo: --clip: " + c.message + "\n");
        // The clip has to be checked before the capture makes its file.
        EXPECT_FALSE(fs::exists(In("x.wav")));
    }
}

} // namespace
} // namespace textdemo
