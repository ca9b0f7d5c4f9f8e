#pragma once

// A clip: the captures that record the show as a whole (the video, the page,
// the recording, the WAV) keep only a stretch of it. The show itself runs from
// its start as always, so that what the clip shows and sounds is what the
// whole show has at those frames; the captures see the stretch on a clock of
// its own, 0 at its first frame, beginning with the tone that sounds there.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/backend.h"
#include "platform/capture.h"
#include "platform/options.h"

namespace textdemo {

// "FIRST-LAST" (frames counted from 1, FIRST <= LAST), or "scene:N" (N from
// 1) or "scene:NAME" (a name of scene_names, in the same order): the scene's
// first to last frame, by the lengths in scene_frames. A clip reaching past
// show_frames (when that is known, not 0) is refused. Unset, with `problem`
// saying why after "--clip: ", when the text is none of these.
std::optional<FrameClip> ParseClip(const std::string& text, std::span<const uint32_t> scene_frames,
                                   std::span<const std::string> scene_names, uint32_t show_frames,
                                   std::string& problem);

// The frames the clip's captures hold when the show plays to its end: the
// clip's, or the whole show's (0 when that is not known).
uint32_t CapturedFrames(const PlatformOptions& options);

// Where the show stands against the clip, advanced by the seam at every
// frame's capture point before any capture hears of the frame.
class ClipWindow {
  public:
    explicit ClipWindow(FrameClip clip) : clip_(clip) {}

    void FrameDrawn(uint64_t show_us);
    // The run ends with the clip's last frame (a clip that is watched ends
    // the show there): nothing after show_us belongs to it, as if the next
    // frame had been drawn then.
    void EndAt(uint64_t show_us);

    // The clip's first frame has been drawn.
    bool Started() const { return frame_ >= clip_.first; }
    // The frame after its last has been drawn, or the run ends with it:
    // nothing later belongs to it.
    bool Ended() const { return frame_ > clip_.last || cut_; }
    // The frame drawn last lies in the clip.
    bool InClip() const { return Started() && !Ended(); }
    // The frames drawn so far, counted from 1.
    uint32_t Frame() const { return frame_; }
    uint64_t FrameUs() const { return frame_us_; }
    FrameClip Frames() const { return clip_; }

    // An instant of the show on the clip's clock: 0 at its first frame, held
    // at the instant its last frame gave way to the next. 0 before it starts.
    uint64_t ClipUs(uint64_t show_us) const;

  private:
    FrameClip clip_;
    uint32_t frame_ = 0;
    uint64_t frame_us_ = 0;
    uint64_t start_us_ = 0;
    uint64_t end_us_ = 0;
    bool cut_ = false;
};

// The capture `inner` (a video, a page) limited to the clip: it hears the
// clip's frames and tones on the clip's clock, the tone that sounds at its
// first frame as a change at 0, and every scene's start up to the clip's end
// (the ones before it at 0, so that scenes keep their numbers).
std::unique_ptr<CaptureSink> ClipCapture(std::unique_ptr<CaptureSink> inner,
                                         std::shared_ptr<const ClipWindow> window);

// The same for a listener of the speaker that writes a file (the WAV): it
// hears of the clip's frames only.
std::unique_ptr<ToneSink> ClipToneSink(std::unique_ptr<ToneSink> inner,
                                       std::shared_ptr<const ClipWindow> window);

} // namespace textdemo
