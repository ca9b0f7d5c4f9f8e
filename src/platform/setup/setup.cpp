#include "platform/setup/setup.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/sinks.h"
#include "platform/backend.h"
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
    return !options.font_path.empty() || options.window || !options.snapshots.empty() ||
           !options.video_path.empty() || !options.html_path.empty();
}

} // namespace

int ConfigurePlatform(const PlatformOptions& options)
{
    // In every mode, a capture into a pipe whose reader has gone fails as a
    // write does (EPIPE), with a message and status 1, instead of killing the
    // program unannounced.
    IgnoreBrokenPipes();
    // Two captures of one file would overwrite or garble each other.
    if (std::string problem = SharedOutputProblem(options); !problem.empty()) {
        std::fprintf(stderr, "textdemo: %s\n", problem.c_str());
        return 2;
    }
    // A bad font is a usage error: said before anything starts or is created.
    std::optional<Font> font;
    if (NeedsPictures(options)) {
        font = LoadPictureFont(options.font_path);
        if (!font) {
            return 2;
        }
    }
    // Snapshot files that cannot be made are known before any other file is.
    std::unique_ptr<CaptureSink> snapshots;
    if (!options.snapshots.empty()) {
        snapshots = MakeSnapshotSink(options.snapshots, *font, options.ice, options.snapshot_aspect,
                                     options.crt);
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
    if (options.headless) {
        clock = MakeVirtualClock(options.start_time_of_day_us.value_or(RealTimeOfDayUs()));
        screen = MakeHeadlessScreen(options.key_at_frame);
        // A render takes a while: an interrupt still ends it through the
        // exit path, which finishes the video so that it plays.
        if (!options.video_path.empty()) {
            InstallSignalHandlers();
        }
    } else {
        clock = MakeRealClock();
        InstallSignalHandlers();
        screen = options.window ? MakeWindowScreen(options, *font) : MakeTerminalScreen(options);
        if (!screen) {
            return 2;
        }
    }
    // The clip's captures (the video, the page, the recording, the WAV) see
    // only its frames; the show and the other captures see them all. A clip
    // watched is all that is seen and heard; the clock it skips the show on
    // is the one every backend gets.
    std::shared_ptr<ClipWindow> clip;
    SkippingClock* skipping = nullptr;
    if (options.clip) {
        clip = std::make_shared<ClipWindow>(*options.clip);
        if (!options.headless) {
            auto watched = std::make_unique<SkippingClock>(std::move(clock));
            skipping = watched.get();
            clock = std::move(watched);
        }
    }
    const auto clipped = [&clip](std::unique_ptr<CaptureSink> sink) {
        return clip ? ClipCapture(std::move(sink), clip) : std::move(sink);
    };
    if (!options.record_path.empty()) {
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
    if (!options.video_path.empty()) {
        std::unique_ptr<CaptureSink> video = IsGifPath(options.video_path)
                                                 ? MakeGifSink(options, *font)
                                                 : MakeVideoSink(options, *font);
        if (!video) {
            return 1;
        }
        AddCaptureSink(clipped(std::move(video)));
    }
    if (!options.html_path.empty()) {
        std::unique_ptr<CaptureSink> page = MakeHtmlSink(options.html_path, *font, options.ice,
                                                         clip != nullptr, options.scene_names);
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

} // namespace textdemo
