#include "platform/video/stretch.h"

#include <algorithm>
#include <new>

#include "platform/audio/speaker_synth.h"
#include "platform/raster/raster.h"
#include "platform/text_mode.h"
#include "platform/video/encoder.h"
#include "platform/video/framed_picture.h"

namespace textdemo {

void Stretch::Add(const uint8_t* video, bool blink, int64_t picture_pts, int64_t picture_duration)
{
    cells.insert(cells.end(), video, video + kVideoBytes);
    blink_visible.push_back(blink);
    pts.push_back(picture_pts);
    duration.push_back(picture_duration);
}

namespace {

bool Failed(Stretch& stretch, const PictureEncoder& encoder)
{
    stretch.error = encoder.Error();
    stretch.out_of_memory = encoder.OutOfMemory();
    return false;
}

bool Encode(Stretch& stretch, const StretchDrawing& drawing, const VideoEncoder& file,
            const std::atomic<bool>& stop, bool& stopped)
{
    // A fresh raster, frame and encoder: the first picture is drawn whole
    // and starts with a key frame.
    Raster raster(drawing.font, drawing.ice);
    FramedPicture framed({raster.Width(), raster.Height()},
                         {drawing.settings.width, drawing.settings.height}, drawing.aspect,
                         drawing.crt);
    PictureEncoder encoder;
    if (!encoder.Start(drawing.settings, drawing.frame_ms, file.GlobalHeader())) {
        return Failed(stretch, encoder);
    }
    const AVCodecContext& codec = encoder.Codec();
    if (!file.SameHeaders(codec.extradata, codec.extradata_size)) {
        stretch.error = "the encoders' stream headers differ";
        return false;
    }
    for (std::size_t i = 0; i < stretch.Pictures(); ++i) {
        if (stop.load(std::memory_order_relaxed)) {
            // Cut short where it stands: the pictures so far, and the sound
            // as far as they reach.
            stopped = true;
            const int64_t end = stretch.End();
            stretch.pts.resize(i);
            stretch.duration.resize(i);
            stretch.blink_visible.resize(i);
            const auto ms_a_step = static_cast<uint64_t>(std::max(drawing.frame_ms, 1));
            const uint64_t cut_samples =
                static_cast<uint64_t>(end - stretch.End()) * ms_a_step * (kSampleRateHz / 1000);
            stretch.sound.resize(stretch.sound.size() -
                                 std::min<uint64_t>(cut_samples, stretch.sound.size()));
            break;
        }
        int first = 0;
        int last = 0;
        if (raster.Update(stretch.cells.data() + i * kVideoBytes, stretch.blink_visible[i])) {
            framed.Update(raster.Pixels(), raster.ChangedFirstRow(), raster.ChangedLastRow(), first,
                          last);
        }
        if (!encoder.Add(framed.Pixels(raster.Pixels()), first, last, stretch.pts[i],
                         stretch.duration[i])) {
            return Failed(stretch, encoder);
        }
    }
    if (!encoder.Finish()) {
        return Failed(stretch, encoder);
    }
    stretch.encoded = std::move(encoder.Packets());
    return true;
}

} // namespace

bool EncodeStretch(Stretch& stretch, const StretchDrawing& drawing, const VideoEncoder& file,
                   const std::atomic<bool>& stop)
{
    bool stopped = false;
    try {
        if (Encode(stretch, drawing, file, stop, stopped)) {
            stretch.cells = {};
        }
    } catch (const std::bad_alloc&) {
        stretch.error = "out of memory";
        stretch.out_of_memory = true;
        stretch.encoded = {};
    }
    return !stopped;
}

} // namespace textdemo
