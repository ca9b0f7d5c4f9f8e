#include "platform/video/gif_timeline.h"

#include <algorithm>

namespace textdemo {

GifTimeline::GifTimeline(const Font& font, bool ice, Size frame, PictureAspect aspect)
    : raster_(font, ice),
      picture_(FramedPicture::Indexed({raster_.Width(), raster_.Height()}, frame, aspect)),
      frames_(frame.width, frame.height), frame_(frame)
{
}

std::vector<uint8_t> GifTimeline::Header() const
{
    const VideoFraming& framing = picture_.Framing();
    return GifHeader(frame_.width, frame_.height, framing.sample_aspect_width,
                     framing.sample_aspect_height);
}

bool GifTimeline::Frame(const uint8_t* video, bool blink_visible, uint64_t cs, const Out& out)
{
    const bool changed = raster_.Update(video, blink_visible);
    if (!pending_) {
        picture_.UpdateIndices(raster_.Indices(), 0, raster_.Height());
        pending_ = true;
        pending_cs_ = cs;
        return true;
    }
    if (!changed) {
        return true;
    }
    // The hundredths are counted on the show's clock from the first frame,
    // so that each frame's delay carries what the one before it left over.
    // A picture that would not last one is replaced by this.
    if (cs > pending_cs_) {
        if (!Emit(cs - pending_cs_, out)) {
            return false;
        }
        pending_cs_ = cs;
    }
    picture_.UpdateIndices(raster_.Indices(), raster_.ChangedFirstRow(), raster_.ChangedLastRow());
    return true;
}

bool GifTimeline::Finish(uint64_t end_cs, const Out& out)
{
    if (!pending_) {
        return true;
    }
    end_cs = std::max(end_cs, pending_cs_);
    pending_ = false;
    // A last picture that would not last a hundredth has nothing to be
    // merged into: it is left out, unless it is the only one.
    if (end_cs > pending_cs_ || records_ == 0) {
        return Emit(end_cs - pending_cs_, out);
    }
    return true;
}

bool GifTimeline::Emit(uint64_t delay_cs, const Out& out)
{
    do {
        const auto part = static_cast<uint16_t>(std::min<uint64_t>(delay_cs, kGifMostDelayCs));
        record_.clear();
        frames_.Add(picture_.Indices(), part, record_);
        written_cs_ += part;
        ++records_;
        if (!out(record_, written_cs_)) {
            return false;
        }
        delay_cs -= part;
    } while (delay_cs > 0);
    return true;
}

} // namespace textdemo
