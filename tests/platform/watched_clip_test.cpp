// A clip watched on the screen: the clock that skips the show up to the
// clip, and whole runs through the seam on a screen and a clock of the
// test's own, set against a headless run of the same clip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/schedule.h"
#include "driver/show.h"
#include "platform/backend.h"
#include "platform/clip.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/terminal/asciicast.h"
#include "platform/watched_clip.h"
#include "support/capture_log.h"
#include "support/files.h"
#include "support/show_runner.h"
#include "support/test_terminal.h"
#include "support/text_files.h"

namespace textdemo {
namespace {

// The real clock as a test sets it: it moves only when told to, or by a
// sleep, and counts what it slept.
class ManualClock final : public Clock {
  public:
    uint64_t TimeOfDayUs() override { return (kNoonUs + now_us_) % kMicrosecondsPerDay; }
    uint64_t ElapsedUs() override { return now_us_; }
    void SleepUntil(uint64_t deadline_us) override
    {
        if (deadline_us > now_us_) {
            slept_us += deadline_us - now_us_;
            now_us_ = deadline_us;
        }
    }
    void Advance(uint64_t us) { now_us_ += us; }

    static constexpr uint64_t kNoonUs = uint64_t{12} * 3600 * 1'000'000;
    uint64_t slept_us = 0;

  private:
    uint64_t now_us_ = 0;
};

TEST(SkippingClock, StandsStillButForTheWaitsWhileSkippingAndNeverGoesBack)
{
    struct Case {
        const char* name;
        uint64_t drawing_us; // real time the skipped frames took to draw
        uint64_t waits_us;   // what their waits add up to
    };
    const Case cases[] = {
        {"drawing quicker than the waits",   3'000, 500'000},
        { "drawing slower than the waits", 900'000,  40'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owned = std::make_unique<ManualClock>();
        ManualClock& real = *owned;
        real.Advance(1'000'000);
        SkippingClock clock(std::move(owned));
        EXPECT_EQ(clock.TimeOfDayUs(), ManualClock::kNoonUs + 1'000'000);
        // The prompt, on the real clock.
        real.Advance(250'000);
        EXPECT_EQ(clock.ElapsedUs(), 1'250'000u);

        clock.Skip(true);
        real.Advance(c.drawing_us);
        clock.SleepUntil(clock.ElapsedUs() + c.waits_us);
        EXPECT_EQ(real.slept_us, 0u) << "a skipped wait slept";
        const uint64_t skipped_us = 1'250'000 + c.waits_us;
        EXPECT_EQ(clock.ElapsedUs(), skipped_us);
        // A deadline already passed leaves it where it is.
        clock.SleepUntil(1'000);
        EXPECT_EQ(clock.ElapsedUs(), skipped_us);
        EXPECT_EQ(clock.TimeOfDayUs(), ManualClock::kNoonUs + skipped_us);

        // Real time again, from where the skipping left the clock.
        clock.Skip(false);
        EXPECT_EQ(clock.ElapsedUs(), skipped_us);
        real.Advance(7'000);
        EXPECT_EQ(clock.ElapsedUs(), skipped_us + 7'000);
        clock.SleepUntil(skipped_us + 27'000);
        EXPECT_EQ(real.slept_us, 20'000u);
        EXPECT_EQ(clock.ElapsedUs(), skipped_us + 27'000);
        EXPECT_EQ(clock.TimeOfDayUs(), ManualClock::kNoonUs + skipped_us + 27'000);
    }
}

// What the screen was given: console output shown, a frame's wait, the close.
struct Seen {
    std::string what;
    uint64_t show_us;
    VideoMemory video;
};

class ScriptedScreen final : public Screen {
  public:
    ScriptedScreen(std::vector<Seen>& seen, uint32_t key_at_poll)
        : seen_(seen), key_at_poll_(key_at_poll)
    {
    }
    void Show(const TextScreen& screen, uint64_t show_us) override
    {
        seen_.push_back({"show", show_us, screen.video});
    }
    bool KeyWaiting(uint32_t poll) override { return key_at_poll_ != 0 && poll >= key_at_poll_; }
    void Wait(Clock& clock, uint64_t deadline_us, const TextScreen& screen) override
    {
        seen_.push_back({"wait", clock.ElapsedUs(), screen.video});
        clock.SleepUntil(deadline_us);
    }
    std::optional<std::string> ReadLine(Clock&, TextScreen&) override { return std::nullopt; }
    bool Close(const TextScreen& last) override
    {
        seen_.push_back({"close", 0, last.video});
        return true;
    }

  private:
    std::vector<Seen>& seen_;
    uint32_t key_at_poll_;
};

struct Tone {
    uint16_t hz;
    uint64_t us;
    friend bool operator==(const Tone&, const Tone&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Tone& tone)
    {
        return out << tone.hz << " Hz at " << tone.us;
    }
};

// A listener of the speaker: a file's (the WAV's) or a sound card's.
class ToneLog final : public ToneSink {
  public:
    ToneLog(std::vector<Tone>& log, bool live) : log_(log), live_(live) {}
    void SetTone(uint16_t frequency_hz, uint64_t elapsed_us) override
    {
        log_.push_back({frequency_hz, elapsed_us});
    }
    bool Live() const override { return live_; }
    bool Close(uint64_t elapsed_us) override
    {
        log_.push_back({UINT16_MAX, elapsed_us});
        return true;
    }

  private:
    std::vector<Tone>& log_;
    bool live_;
};

struct ClipRun {
    int status = -1;
    std::vector<Seen> seen;
    // The clip's captures: a capture sink's events, a file's tones, the
    // recording's events after its header.
    std::vector<std::string> captured;
    std::vector<Tone> file_tones;
    std::vector<std::string> recorded;
    // Heard by a sound card, on the run's clock.
    std::vector<Tone> live_tones;
    std::vector<VideoMemory> dumped;
    uint64_t slept_us = 0;
};

constexpr uint64_t kFrameUs = 20'000;

// The show with the clip, from its start: watched on the test's screen and
// clock, or headless as a render runs it. A key is waiting from the key poll
// of frame key_at_poll (0: never).
ClipRun RunClip(FrameClip clip, bool watched, uint32_t key_at_poll)
{
    ClipRun run;
    PlatformOptions options = testing::HeadlessOptions("200");
    options.headless.on = !watched;
    options.show.clip = clip;
    options.dumps.frames_path = testing::TempPath("watched.frames");
    options.terminal.record_path = testing::TempPath("watched.cast");
    // As a recording made without a terminal: the same on every run.
    options.terminal.colours = ColourDepth::TrueColour;
    std::unique_ptr<Clock> clock;
    ManualClock* real = nullptr;
    SkippingClock* skipping = nullptr;
    if (watched) {
        auto manual = std::make_unique<ManualClock>();
        real = manual.get();
        auto wrapped = std::make_unique<SkippingClock>(std::move(manual));
        skipping = wrapped.get();
        clock = std::move(wrapped);
    } else {
        clock = MakeVirtualClock(ManualClock::kNoonUs);
    }
    auto window = std::make_shared<ClipWindow>(clip);
    std::unique_ptr<Screen> screen = MakeRecordingScreen(
        std::make_unique<ScriptedScreen>(run.seen, key_at_poll), options, *clock, window);
    EXPECT_NE(screen, nullptr);
    if (InstallPlatform(options, std::move(clock), std::move(screen)) != 0) {
        return run;
    }
    SetCaptureClip(window);
    if (watched) {
        WatchClip(*skipping);
    }
    AddCaptureSink(ClipCapture(std::make_unique<testing::CaptureLog>(run.captured), window));
    AddToneSink(ClipToneSink(std::make_unique<ToneLog>(run.file_tones, false), window));
    AddToneSink(std::make_unique<ToneLog>(run.live_tones, true));
    try {
        RunShow();
    } catch (const ProgramExit& exit) {
        run.status = exit.code;
    }
    if (real != nullptr) {
        run.slept_us = real->slept_us;
    }
    run.dumped = testing::ReadFrames(options.dumps.frames_path);
    // The header holds the time the file was made.
    run.recorded = testing::Lines(testing::ReadText(options.terminal.record_path));
    if (!run.recorded.empty()) {
        run.recorded.erase(run.recorded.begin());
    }
    std::remove(options.dumps.frames_path.c_str());
    std::remove(options.terminal.record_path.c_str());
    return run;
}

// The first frame of scene `scene` (from 1).
uint32_t SceneStart(std::size_t scene)
{
    uint32_t first = 1;
    for (std::size_t k = 0; k + 1 < scene; ++k) {
        first += SceneFrameCount(Schedule()[k]);
    }
    return first;
}

bool Blank(const VideoMemory& video)
{
    for (std::size_t at = 0; at < kVideoBytes; at += 2) {
        if (video[at] != ' ') {
            return false;
        }
    }
    return true;
}

bool Shows(const VideoMemory& video, const std::string& text)
{
    std::string chars;
    for (std::size_t at = 0; at < kVideoBytes; at += 2) {
        chars.push_back(static_cast<char>(video[at]));
    }
    return chars.find(text) != std::string::npos;
}

// After the prompt, what the screen was given, from the first thing after
// the last view of the prompt.
std::vector<Seen> AfterThePrompt(const std::vector<Seen>& seen)
{
    auto last_prompt = std::find_if(seen.rbegin(), seen.rend(), [](const Seen& s) {
        return Shows(s.video, "delay value (reasonable: 100-300; calced: ");
    });
    EXPECT_NE(last_prompt, seen.rend()) << "the prompt was never shown";
    return {last_prompt.base(), seen.end()};
}

// The last frames of scene 8 and the first of scene 9: past the console
// scene's message, and across the start of a scene.
const FrameClip kClip{SceneStart(9) - 12, SceneStart(9) + 7};
constexpr uint32_t kClipFrames = 20;

TEST(WatchedClip, ShowsTheClipFromItsFirstFrameAndEndsAfterItsLast)
{
    // The same clip rendered: its frames are the whole show's.
    const ClipRun headless = RunClip(kClip, false, kClip.last + 2);
    ASSERT_EQ(headless.status, 0);
    ASSERT_GE(headless.dumped.size(), std::size_t{kClip.last});

    struct Case {
        const char* name;
        uint32_t key_at_poll;
        uint32_t last_shown; // 0: none
        uint32_t frames_run;
        // A key in the skip leaves the clip's recording without a frame:
        // it is not written, and that is said and ends the run with 1.
        int status;
    };
    const Case cases[] = {
        {           "no key",               0,      kClip.last,      kClip.last, 0},
        {"a key in the skip",             100,               0,              99, 1},
        {"a key in the clip", kClip.first + 3, kClip.first + 2, kClip.first + 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipRun run = RunClip(kClip, true, c.key_at_poll);
        EXPECT_EQ(run.status, c.status);
        // The show ran unchanged up to where the run ended.
        ASSERT_EQ(run.dumped.size(), c.frames_run);
        for (std::size_t k = 0; k < run.dumped.size(); ++k) {
            ASSERT_EQ(run.dumped[k], headless.dumped[k]) << "frame " << k + 1;
        }
        for (const Seen& seen : run.seen) {
            EXPECT_FALSE(Shows(seen.video, "Are you ready")) << "a skipped message was shown";
        }

        // After the prompt: the clip's frames in order, each shown as its
        // wait begins, on the real clock from the moment the first is
        // shown; then the console cleared at the close.
        const std::vector<Seen> after = AfterThePrompt(run.seen);
        ASSERT_FALSE(after.empty());
        std::vector<Seen> waits;
        for (std::size_t k = 0; k < after.size(); ++k) {
            if (after[k].what == "wait") {
                waits.push_back(after[k]);
            } else if (after[k].what == "show") {
                // The frame its wait then shows, or the console cleared.
                const bool frame = k + 1 < after.size() && after[k + 1].what == "wait" &&
                                   after[k + 1].video == after[k].video;
                EXPECT_TRUE(frame || Blank(after[k].video)) << "shown at " << k;
            }
        }
        const std::size_t shown = c.last_shown == 0 ? 0 : c.last_shown - kClip.first + 1;
        ASSERT_EQ(waits.size(), shown);
        if (shown > 0) {
            EXPECT_EQ(after.front().video, headless.dumped[kClip.first - 1])
                << "the first thing shown is not the clip's first frame";
        }
        for (std::size_t k = 0; k < waits.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(kClip.first + k));
            EXPECT_EQ(waits[k].video, headless.dumped[kClip.first - 1 + k]);
            EXPECT_EQ(waits[k].show_us, waits[0].show_us + k * kFrameUs);
        }
        EXPECT_EQ(run.slept_us, shown * kFrameUs) << "only the clip's waits take real time";
        EXPECT_EQ(after.back().what, "close");
        EXPECT_TRUE(Blank(after.back().video)) << "the console was not cleared";

        // The sound card heard the start's silence, nothing of the skip, and
        // from the clip's first frame the tone that sounds there; silence at
        // the end.
        ASSERT_GE(run.live_tones.size(), 2u);
        EXPECT_EQ(run.live_tones.front(), (Tone{0, 0}));
        if (shown > 0) {
            ASSERT_FALSE(headless.file_tones.empty());
            EXPECT_EQ(run.live_tones[1], (Tone{headless.file_tones[0].hz, waits[0].show_us}));
            for (const Tone& tone : run.live_tones) {
                EXPECT_TRUE(tone.us == 0 || tone.us >= waits[0].show_us) << tone.us;
            }
        } else {
            for (std::size_t k = 1; k < run.live_tones.size(); ++k) {
                EXPECT_EQ(run.live_tones[k].hz, k + 1 == run.live_tones.size() ? UINT16_MAX : 0);
            }
        }
        const Tone last_sound = run.live_tones[run.live_tones.size() - 2];
        EXPECT_EQ(last_sound.hz, 0) << "the speaker is left sounding";
    }
}

TEST(WatchedClip, ItsCapturesHoldWhatARenderOfTheClipHolds)
{
    const ClipRun headless = RunClip(kClip, false, kClip.last + 2);
    const ClipRun watched = RunClip(kClip, true, 0);
    ASSERT_EQ(headless.status, 0);
    ASSERT_EQ(watched.status, 0);
    // Every frame of the clip drawn and ended, a scene started inside it, and
    // the close at its end: the clip's length on its own clock.
    const auto count = [&](const std::string& prefix) {
        return std::count_if(watched.captured.begin(), watched.captured.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("frame "), kClipFrames);
    EXPECT_EQ(count("end "), kClipFrames);
    // Scenes 1 to 8 told at the clip's start, so that scene 9 is the ninth.
    EXPECT_EQ(count("scene at "), 9);
    ASSERT_FALSE(watched.captured.empty());
    EXPECT_EQ(watched.captured.back(), "close at " + std::to_string(kClipFrames * kFrameUs));
    EXPECT_EQ(watched.captured, headless.captured);

    ASSERT_FALSE(watched.file_tones.empty());
    EXPECT_EQ(watched.file_tones.front().us, 0u);
    EXPECT_EQ(watched.file_tones.back(), (Tone{UINT16_MAX, kClipFrames * kFrameUs}));
    EXPECT_EQ(watched.file_tones, headless.file_tones);

    // The first frame at 0 and the end at the clip's length; a frame that
    // changes nothing records nothing.
    ASSERT_GE(watched.recorded.size(), 3u);
    EXPECT_EQ(watched.recorded.front().rfind("[0.000000, \"o\", ", 0), 0u);
    EXPECT_EQ(watched.recorded.back().rfind("[0.400000, \"o\", ", 0), 0u);
    EXPECT_EQ(watched.recorded, headless.recorded);
}

} // namespace
} // namespace textdemo
