// The whole show on the headless machine: what only a complete run can show.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "driver/schedule.h"
#include "layers/present.h"
#include "platform/backend.h"
#include "platform/machine.h"
#include "support/files.h"
#include "support/show_runner.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;

// First frame of each scene, counted from 1 over the whole show.
inline constexpr std::size_t kSceneStarts[] = {1,    1153, 1613, 2343, 2903, 3453, 3573, 3723,
                                               4653, 5173, 5424, 5824, 6194, 6694, 7294, 7544};

struct Capture {
    int status = -1;
    std::string frames;
    std::vector<int> tones;
    int16_t countdown_after = 0;
    uint16_t tone_after = 1;
    bool screen_blank_after = false;

    std::size_t Records() const { return frames.size() / kVideoBytes; }
    // Character and attribute of cell (x, y) in frame k, counted from 1.
    uint8_t Char(std::size_t k, int x, int y) const
    {
        return static_cast<uint8_t>(frames[(k - 1) * kVideoBytes + ((y - 1) * 80 + x - 1) * 2]);
    }
    uint8_t Attribute(std::size_t k, int x, int y) const
    {
        return static_cast<uint8_t>(frames[(k - 1) * kVideoBytes + ((y - 1) * 80 + x - 1) * 2 + 1]);
    }
    std::string Row(std::size_t k, int y, int first = 1, int last = 80) const
    {
        std::string text;
        for (int x = first; x <= last; ++x) {
            text += static_cast<char>(Char(k, x, y));
        }
        return text;
    }
};

Capture RunCaptured(PlatformOptions options)
{
    const fs::path dir = testing::EmptyFolder("show");
    options.dumps.frames_path = (dir / "frames.bin").string();
    options.dumps.speaker_log_path = (dir / "speaker.txt").string();
    Capture capture;
    capture.status = testing::RunProgram(options);
    capture.countdown_after = FrameCountdown;
    capture.tone_after = CurrentToneHz();
    capture.screen_blank_after = true;
    for (std::size_t i = 0; i < kVideoBytes; i += 2) {
        capture.screen_blank_after &= Machine.video[i] == ' ' && Machine.video[i + 1] == 7;
    }
    capture.frames = testing::ReadText(options.dumps.frames_path);
    std::istringstream log(testing::ReadText(options.dumps.speaker_log_path));
    for (int tone = 0; log >> tone;) {
        capture.tones.push_back(tone);
    }
    fs::remove_all(dir);
    return capture;
}

class WholeShow : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        PlatformOptions options = testing::HeadlessOptions("200");
        options.show.seed = 5;
        show = new Capture(RunCaptured(options));
    }
    static void TearDownTestSuite()
    {
        delete show;
        show = nullptr;
    }

    static Capture* show;
};

Capture* WholeShow::show = nullptr;

TEST_F(WholeShow, PlaysEveryFrameAndEndsCleanly)
{
    EXPECT_EQ(show->status, 0);
    EXPECT_EQ(show->Records(), ShowFrameCount());
    EXPECT_EQ(show->tones.size(), ShowFrameCount());
    // 10298 presentations: every frame but the 270 of the console scenes.
    EXPECT_EQ(show->countdown_after, kCountdownStart - 10298);
    // The end clears the console and silences the speaker.
    EXPECT_TRUE(show->screen_blank_after);
    EXPECT_EQ(show->tone_after, 0);
}

// The count that the video's progress and the tests take from the schedule
// is the one a run plays, scene by scene, and the one the manual gives.
TEST_F(WholeShow, PlaysTheFramesTheScheduleCounts)
{
    EXPECT_EQ(ShowFrameCount(), 10568u);
    EXPECT_EQ(show->Records(), ShowFrameCount());
    const std::span<const Scene> scenes = Schedule();
    ASSERT_EQ(scenes.size(), std::size(kSceneStarts));
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const std::size_t next = i + 1 < scenes.size() ? kSceneStarts[i + 1] : show->Records() + 1;
        EXPECT_EQ(SceneFrameCount(scenes[i]), next - kSceneStarts[i]) << "scene " << i + 1;
    }
}

TEST_F(WholeShow, CountdownRunsFrom1030ToZero)
{
    EXPECT_EQ(show->Row(1, 1, 1, 6), " 1030 ");
    EXPECT_EQ(show->Attribute(1, 2, 1), 7);
    // The last seven presented frames show a single 0; the one before, 1.
    const std::size_t last = ShowFrameCount();
    for (std::size_t k = last - 6; k <= last; ++k) {
        EXPECT_EQ(show->Char(k, 2, 1), '0') << k;
    }
    EXPECT_EQ(show->Char(last - 7, 2, 1), '1');
    // The console scenes leave the countdown alone: the first frame after
    // them is the 3453rd presentation (had they counted, it would show 657).
    EXPECT_EQ(show->Row(3452, 1, 2, 4), "684");
    EXPECT_EQ(show->Row(3723, 1, 2, 4), "684");
}

TEST_F(WholeShow, SwitchesAndRestartsTheTunesAtSceneBoundaries)
{
    struct Tone {
        const char* name;
        std::size_t frame;
        int hz;
    };
    const Tone tones[] = {
        {                "first note, twice 439",    1,  878},
        {                 "held for nine frames",    9,  878},
        {                     "row 2, twice 349",   10,  698},
        {     "end of scene 5: row 112 holds on", 3452,  698},
        {       "scene 6 starts the second tune", 3453,   65},
        {                       "its first rest", 3457,    0},
        {  "end of scene 13, row 43 of the tune", 6693, 1044},
        {"scene 14 starts the second tune again", 6694,   65},
        {              "end of scene 15, a rest", 7543,    0},
        {   "scene 16: the first tune, factor 2", 7544,  878},
    };
    for (const Tone& t : tones) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(show->tones[t.frame - 1], t.hz);
    }
}

TEST_F(WholeShow, ScenesShowWhatTheyCompose)
{
    // Scene 1: the loading bar's box.
    EXPECT_EQ(show->Row(1, 16, 5, 8), " ,--");
    // Scene 6: the console message, in row 2 from column 31.
    EXPECT_EQ(show->Row(kSceneStarts[5], 2, 31, 59), "Are you ready for Part .II. ?");
    // Scene 7: an empty console.
    EXPECT_EQ(show->Row(kSceneStarts[6], 2), std::string(80, ' '));
    // The end of scene 15: black everywhere but the countdown.
    const std::size_t last_of_15 = kSceneStarts[15] - 1;
    for (int y = 1; y <= 25; ++y) {
        for (int x = y == 1 ? 5 : 1; x <= 80; ++x) {
            ASSERT_EQ(show->Attribute(last_of_15, x, y), 0) << x << "," << y;
        }
    }
}

TEST(WholeShowRuns, KeyInTheLastFrameOfASceneEndsBeforeTheNextDraws)
{
    PlatformOptions options = testing::HeadlessOptions("200");
    // Pressed during the wait of scene 1's last frame, seen by scene 2's first poll.
    options.headless.key_at_frame = static_cast<uint32_t>(kSceneStarts[1]);
    Capture capture = RunCaptured(options);
    EXPECT_EQ(capture.status, 0);
    EXPECT_EQ(capture.Records(), kSceneStarts[1] - 1);
    EXPECT_EQ(capture.tone_after, 0);
    EXPECT_TRUE(capture.screen_blank_after);
}

TEST(WholeShowRuns, TheSeedMakesTheRoadReproducible)
{
    auto road_frames = [](uint32_t seed) {
        PlatformOptions options = testing::HeadlessOptions("0");
        options.show.seed = seed;
        options.headless.key_at_frame = static_cast<uint32_t>(kSceneStarts[5]);
        Capture capture = RunCaptured(options);
        return capture.frames.substr((kSceneStarts[4] - 1) * kVideoBytes);
    };
    const std::string first = road_frames(7);
    EXPECT_EQ(first.size(), 550 * kVideoBytes);
    EXPECT_EQ(road_frames(7), first);
    EXPECT_NE(road_frames(8), first);
}

TEST(WholeShowRuns, ScheduleHasSixteenScenes)
{
    EXPECT_EQ(Schedule().size(), 16u);
}

} // namespace
} // namespace textdemo
