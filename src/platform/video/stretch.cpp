#include "platform/video/stretch.h"

#include <algorithm>
#include <new>

#include "platform/audio/speaker_synth.h"
#include "platform/raster/framed_picture.h"
#include "platform/raster/raster.h"
#include "platform/text_mode.h"
#include "platform/video/encoder.h"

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

// Cut short before picture `at`: the pictures so far, and the sound as far
// as they reach (the stretch's sound begins with its first picture).
void CutShort(Stretch& stretch, std::size_t at, int frame_ms)
{
    const int64_t end = stretch.End();
    stretch.pts.resize(at);
    stretch.duration.resize(at);
    stretch.blink_visible.resize(at);
    if (at == 0) {
        stretch.sound.clear();
        return;
    }
    const uint64_t cut_samples = static_cast<uint64_t>(end - stretch.End()) *
                                 static_cast<uint64_t>(std::max(frame_ms, 1)) *
                                 (kSampleRateHz / 1000);
    stretch.sound.resize(stretch.sound.size() -
                         std::min<uint64_t>(cut_samples, stretch.sound.size()));
}

} // namespace

StretchEncoder::StretchEncoder(const StretchDrawing& drawing)
    : drawing_(drawing), raster_(drawing.font, drawing.ice),
      framed_({raster_.Width(), raster_.Height()},
              {drawing.settings.width, drawing.settings.height}, drawing.aspect, drawing.crt)
{
}

StretchEncoder::~StretchEncoder() = default;

bool StretchEncoder::Encode(Stretch& stretch, const VideoEncoder& file,
                            const std::atomic<bool>& stop, bool drain, bool& stopped)
{
    if (!started_) {
        if (!encoder_.Start(drawing_.settings, drawing_.frame_ms, file.GlobalHeader())) {
            return Failed(stretch, encoder_);
        }
        const AVCodecContext& codec = encoder_.Codec();
        if (!file.SameHeaders(codec.extradata, codec.extradata_size)) {
            stretch.error = "the encoders' stream headers differ";
            return false;
        }
        started_ = true;
    }
    for (std::size_t i = 0; i < stretch.Pictures(); ++i) {
        if (stop.load(std::memory_order_relaxed)) {
            stopped = true;
            CutShort(stretch, i, drawing_.frame_ms);
            break;
        }
        int first = 0;
        int last = 0;
        if (raster_.Update(stretch.cells.data() + i * kVideoBytes, stretch.blink_visible[i])) {
            framed_.Update(raster_.Pixels(), raster_.ChangedFirstRow(), raster_.ChangedLastRow(),
                           first, last);
        }
        if (!encoder_.Add(framed_.Pixels(raster_.Pixels()), first, last, stretch.pts[i],
                          stretch.duration[i])) {
            return Failed(stretch, encoder_);
        }
    }
    if ((drain || stopped) && !encoder_.Finish()) {
        return Failed(stretch, encoder_);
    }
    stretch.encoded.packets = std::move(encoder_.Packets().packets);
    encoder_.Packets().packets.clear();
    return true;
}

bool StretchEncoder::Take(Stretch& stretch, const VideoEncoder& file, const std::atomic<bool>& stop,
                          bool drain)
{
    bool stopped = false;
    try {
        if (Encode(stretch, file, stop, drain, stopped)) {
            stretch.cells = {};
        }
    } catch (const std::bad_alloc&) {
        stretch.error = "out of memory";
        stretch.out_of_memory = true;
        stretch.encoded = {};
    }
    return !stopped;
}

bool EncodeStretch(Stretch& stretch, const StretchDrawing& drawing, const VideoEncoder& file,
                   const std::atomic<bool>& stop)
{
    try {
        // A fresh raster, frame and encoder: the first picture is drawn
        // whole and starts with a key frame, and the encoder is drained.
        StretchEncoder encoder(drawing);
        return encoder.Take(stretch, file, stop, true);
    } catch (const std::bad_alloc&) {
        stretch.error = "out of memory";
        stretch.out_of_memory = true;
        stretch.encoded = {};
        return true;
    }
}

} // namespace textdemo
