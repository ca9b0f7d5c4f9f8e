#pragma once

// A GIF made to fit a size (--video-max-size). Its frames are lossless, so
// its size cannot be worked out from a rate: the show's frames are held
// instead, and at the end the GIF is made again at each step of a falling
// look (every picture, then fewer pictures a second, then a smaller
// picture), into a count of bytes, until one fits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/raster/font.h"
#include "platform/raster/layout.h"
#include "platform/raster/picture_shape.h"
#include "platform/video/gif_timeline.h"

namespace textdemo {

struct VideoOptions;

// The frames of the show as they were drawn, each time it changed: its
// video memory and blink phase, and every frame's time.
class HeldFrames {
  public:
    // Throws std::bad_alloc when memory runs out.
    void Add(const uint8_t* video, bool blink_visible, uint64_t show_us);

    std::size_t Frames() const { return us_.size(); }
    uint64_t FirstUs() const { return us_.empty() ? 0 : us_.front(); }
    // The mean time from one frame to the next; 0 with fewer than two.
    double FrameUs() const;

    // Plays the frames into `timeline`, only every `every`th from the first
    // (a frame left out lengthens the one kept before it: the total time is
    // the same), ending at `end_us`. False when its output stopped.
    bool Replay(GifTimeline& timeline, int every, uint64_t end_us,
                const GifTimeline::Out& out) const;

  private:
    struct Picture {
        std::size_t first_frame;
        bool blink_visible;
    };
    std::vector<uint64_t> us_;
    std::vector<Picture> pictures_;
    std::deque<std::array<uint8_t, 4000>> videos_;
};

// One look the GIF can take: its frame, and which of the show's frames it
// keeps (every one, every 2nd...).
struct GifStep {
    Size frame;
    int every = 1;
    friend bool operator==(const GifStep&, const GifStep&) = default;
};

// The steps, best look first: at each frame size (720x540, 640x480,
// 480x360, whose glyphs stay readable; only `fixed` when the user chose
// it), every frame and then every 2nd to every 5th.
std::vector<GifStep> GifSteps(std::optional<Size> fixed);

// "720x540, 25 pictures a second", for frames `frame_us` apart (the rate
// left out when unknown).
std::string GifStepText(const GifStep& step, double frame_us);

struct GifDrawing {
    Font font;
    bool ice = false;
    PictureAspect aspect = PictureAspect::FourThree;
};

// The bytes of the GIF of `held` at `step`, ending at `end_us`; stops
// counting past `cap` (returning more than it) or when `stop`, asked after
// each frame with the show's time it reaches (in hundredths), says so.
uint64_t MeasureGif(const HeldFrames& held, const GifDrawing& drawing, const GifStep& step,
                    uint64_t end_us, uint64_t cap,
                    const std::function<bool(uint64_t end_cs)>& stop = {});

struct GifFit {
    // The first of the steps whose GIF fits in max_bytes, and its bytes;
    // unset when none does, `bytes` then the least that any step of the
    // smallest frame takes.
    std::optional<GifStep> step;
    uint64_t bytes = 0;
    // Given up on `cancel`, or for want of memory: neither of the above
    // holds.
    bool cancelled = false;
    bool out_of_memory = false;
};

// Tries the steps in order on up to `threads` threads (the calling one
// waits), each trial given up once it is over max_bytes or a better step
// fits. `progress` is called on the calling thread a few times a second
// with the step under trial and the fraction of its frames made; `cancel`
// is asked as often.
GifFit FitGif(const HeldFrames& held, const GifDrawing& drawing, const std::vector<GifStep>& steps,
              uint64_t max_bytes, uint64_t end_us, std::size_t threads,
              const std::function<void(const GifStep&, double)>& progress = {},
              const std::function<bool()>& cancel = {});

// With --video-max-size, for a GIF of `frames` of the show (50 a second):
// the usage error when the size is below what any GIF of the smallest step
// takes (its header and first picture, the least it can code to), before
// the show; empty otherwise. What the clip needs beyond that is measured
// once it has been shown.
std::string RefuseGifSize(const VideoOptions& options, uint64_t frames);

} // namespace textdemo
