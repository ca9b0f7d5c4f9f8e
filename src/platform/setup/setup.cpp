#include "platform/setup/setup.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/sinks.h"
#include "platform/backend.h"
#include "platform/capture.h"
#include "platform/clip.h"
#include "platform/raster/font.h"
#include "platform/setup/capture_outputs.h"
#include "platform/setup/font_file.h"
#include "platform/signals.h"
#include "platform/snapshot/snapshot_sink.h"
#include "platform/terminal/asciicast.h"
#include "platform/terminal/screen.h"
#include "platform/video/gif_sink.h"
#include "platform/video/video_sink.h"
#include "platform/watched_clip.h"
#include "platform/web/html_page.h"
#include "platform/window/window_screen.h"

namespace textdemo {

namespace {

// Whether anything of the run draws the screen as pixels. A font given with
// nothing to draw is still checked, so that a wrong one shows at once.
bool NeedsPictures(const PlatformOptions& options)
{
    return !options.picture.font_path.empty() || options.window.on ||
           !options.snapshots.requests.empty() || !options.video.path.empty() ||
           !options.page.path.empty();
}

int SetUp(const PlatformOptions& options)
{
    // In every mode, a capture into a pipe whose reader has gone, or past
    // the file-size limit, fails as a write does (EPIPE, EFBIG), with a
    // message and status 1, instead of killing the program unannounced.
    IgnoreWriteSignals();
    // Before any capture is opened: an interrupt while a FIFO waits for its
    // reader ends the run as an interrupt, and one during the show finishes
    // every capture, headless or not.
    InstallSignalHandlers();
    // Two captures of one file would overwrite or garble each other.
    if (std::string problem = SharedOutputProblem(options); !problem.empty()) {
        std::fprintf(stderr, "textdemo: %s\n", problem.c_str());
        return 2;
    }
    // A bad font is a usage error: said before anything starts or is created.
    std::optional<Font> font;
    if (NeedsPictures(options)) {
        font = LoadPictureFont(options.picture.font_path);
        if (!font) {
            return 2;
        }
    }
    // Snapshot files that cannot be made are known before any other file is.
    std::unique_ptr<CaptureSink> snapshots;
    if (!options.snapshots.requests.empty()) {
        snapshots = MakeSnapshotSink(options.snapshots.requests, *font, options.picture.ice,
                                     options.snapshots.aspect, options.picture.crt);
        if (!snapshots) {
            return 1;
        }
    }
    // So are the other files: a folder in the way, or one that cannot be
    // written to, is found before anything is created.
    if (!CheckCaptureOutputs(options)) {
        return 1;
    }
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Screen> screen;
    if (options.headless.on) {
        clock = MakeVirtualClock(options.headless.start_time_of_day_us.value_or(RealTimeOfDayUs()));
        screen = MakeHeadlessScreen(options.headless.key_at_frame);
    } else {
        clock = MakeRealClock();
        int failure_status = 2;
        screen = options.window.on ? MakeWindowScreen(options, *font, failure_status)
                                   : MakeTerminalScreen(options);
        if (!screen) {
            return failure_status;
        }
    }
    // The clip's captures (the video, the page, the recording, the WAV) see
    // only its frames; the show and the other captures see them all. A clip
    // watched is all that is seen and heard; the clock it skips the show on
    // is the one every backend gets.
    std::shared_ptr<ClipWindow> clip;
    SkippingClock* skipping = nullptr;
    if (options.show.clip) {
        clip = std::make_shared<ClipWindow>(*options.show.clip);
        if (!options.headless.on) {
            auto watched = std::make_unique<SkippingClock>(std::move(clock));
            skipping = watched.get();
            clock = std::move(watched);
        }
    }
    const auto clipped = [&clip](std::unique_ptr<CaptureSink> sink) {
        return clip ? ClipCapture(std::move(sink), clip) : std::move(sink);
    };
    if (!options.terminal.record_path.empty()) {
        screen = MakeRecordingScreen(std::move(screen), options, *clock, clip);
        if (!screen) {
            return 1;
        }
    }
    if (int status = InstallPlatform(options, std::move(clock), std::move(screen)); status != 0) {
        return status;
    }
    SetCaptureClip(clip);
    if (skipping != nullptr) {
        WatchClip(*skipping);
    }
    if (snapshots) {
        AddCaptureSink(std::move(snapshots));
    }
    if (!options.video.path.empty()) {
        std::unique_ptr<CaptureSink> video = IsGifPath(options.video.path)
                                                 ? MakeGifSink(options, *font)
                                                 : MakeVideoSink(options, *font);
        if (!video) {
            return 1;
        }
        AddCaptureSink(clipped(std::move(video)));
    }
    if (!options.page.path.empty()) {
        std::unique_ptr<CaptureSink> page =
            MakeHtmlSink(options.page.path, *font, options.picture.ice, options.show.clip,
                         options.show.scene_names);
        if (!page) {
            return 1;
        }
        AddCaptureSink(clipped(std::move(page)));
    }
    std::vector<std::unique_ptr<ToneSink>> tone_sinks;
    std::string audio_note;
    if (int status = OpenToneSinks(options, clip, tone_sinks, audio_note); status != 0) {
        return status;
    }
    for (auto& sink : tone_sinks) {
        AddToneSink(std::move(sink));
    }
    if (!audio_note.empty()) {
        NoteAtExit(std::move(audio_note));
    }
    return 0;
}

} // namespace

int ConfigurePlatform(const PlatformOptions& options)
{
    SetUpCaptures(true);
    int status = SetUp(options);
    if (status == 0) {
        SetUpCaptures(false);
        ReserveFinishingWatch();
        return 0;
    }
    // What was made is dropped in silence: nothing was truncated, and no
    // capture had a chance.
    DropPlatform();
    SetUpCaptures(false);
    if (int signal = PendingSignal(); signal != 0) {
        status = 128 + signal;
    }
    return status;
}

} // namespace textdemo
