#pragma once

// The show's frames made into a GIF's records, pure: each picture for its
// time on the show's clock in hundredths of a second, a frame that changes
// nothing lengthening the picture before it, and a picture that would not
// last a hundredth replaced by the next. Both ways of making a GIF (frame by
// frame into the file, or replayed from frames held until a size is fitted)
// go through this one.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/raster/font.h"
#include "platform/raster/framed_picture.h"
#include "platform/raster/layout.h"
#include "platform/raster/picture_shape.h"
#include "platform/raster/raster.h"
#include "platform/video/gif_writer.h"

namespace textdemo {

class GifTimeline {
  public:
    // Takes each frame's record and the show's time at its end, in
    // hundredths since the first frame; false stops the GIF there.
    using Out = std::function<bool(const std::vector<uint8_t>& record, uint64_t end_cs)>;

    GifTimeline(const Font& font, bool ice, Size frame, PictureAspect aspect);

    // The file's opening, before any frame.
    std::vector<uint8_t> Header() const;

    // A frame of the show, `cs` hundredths after the first one. False when
    // `out` stopped.
    bool Frame(const uint8_t* video, bool blink_visible, uint64_t cs, const Out& out);
    // The show's end (or the capture's), `end_cs` after the first frame: the
    // picture still pending is emitted for the time left.
    bool Finish(uint64_t end_cs, const Out& out);

    bool Started() const { return pending_ || records_ > 0; }
    uint64_t WrittenCs() const { return written_cs_; }

  private:
    bool Emit(uint64_t delay_cs, const Out& out);

    Raster raster_;
    FramedPicture picture_;
    GifFrames frames_;
    Size frame_;
    std::vector<uint8_t> record_;
    uint64_t pending_cs_ = 0;
    uint64_t written_cs_ = 0;
    uint64_t records_ = 0;
    bool pending_ = false;
};

} // namespace textdemo
