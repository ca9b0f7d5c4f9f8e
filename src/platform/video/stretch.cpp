/*
 * Turns stretches of text cells into encoded video packets, and weighs stretches by encoding them
 * quickly and counting the bytes. Each picture takes one path: the raster draws the cells, the
 * framed picture scales them to the output size, and the encoder gets the result with the span of
 * rows that changed. Raster, frame and encoder carry state from picture to picture, so pictures
 * must go through them in order. Results and errors are left in the Stretch itself, while the bool
 * from Take and EncodeStretch says only whether the stretch was cut short.
 */
#include "platform/video/stretch.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/audio/speaker_synth.h"
#include "platform/raster/framed_picture.h"
#include "platform/raster/raster.h"
#include "platform/text_mode.h"
#include "platform/threads.h"
#include "platform/video/encoder.h"

namespace textdemo {

// The four vectors grow together: picture i has its cells at i * kVideoBytes and its blink, pts
// and duration at index i. The cells are copied, so the caller may reuse its buffer.
void Stretch::Add(const uint8_t* video, bool blink, int64_t picture_pts, int64_t picture_duration)
{
    cells.insert(cells.end(), video, video + kVideoBytes);
    blink_visible.push_back(blink);
    pts.push_back(picture_pts);
    duration.push_back(picture_duration);
}

uint64_t Stretch::EncodedBytes() const
{
    uint64_t bytes = 0;
    for (const PacketPtr& packet : encoded.packets) {
        bytes += static_cast<uint64_t>(packet->size);
    }
    return bytes;
}

namespace {

// Picture i of the stretch, rastered, framed and handed to the encoder; the
// frame redraws only the rows the raster changed.
bool AddPicture(const Stretch& stretch, std::size_t i, Raster& raster, FramedPicture& framed,
                PictureEncoder& encoder)
{
    // When the raster reports no change, both stay 0 and the encoder gets the earlier frame again
    // with an empty span of rows.
    int first = 0;
    int last = 0;
    if (raster.Update(stretch.cells.data() + i * kVideoBytes, stretch.blink_visible[i])) {
        framed.Update(raster.Pixels(), raster.ChangedFirstRow(), raster.ChangedLastRow(), first,
                      last);
    }
    return encoder.Add(framed.Pixels(raster.Pixels()), first, last, stretch.pts[i],
                       stretch.duration[i]);
}

// Copies the reason out of the encoder, which may not outlive the stretch, and returns false so
// that callers can return it directly.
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
    // Taken before the resizing, since End() reads the last picture left. With pictures of
    // duration 1 ending at 300 and 40 of 100 kept, End() drops to 240; at a frame_ms of 20 the 60
    // lost units take 1200 ms of samples off the sound.
    const int64_t end = stretch.End();
    stretch.pts.resize(at);
    stretch.duration.resize(at);
    stretch.blink_visible.resize(at);
    // With no picture left End() gives 0, not where the stretch began, so the subtraction below
    // would be wrong.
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

// The drawing is held by reference and must outlive this object. framed_ is sized from raster_,
// which therefore has to be declared before it.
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
    // Only the first stretch opens the encoder, so a kept encoder stays at that stretch's rate.
    if (!started_) {
        VideoSettings settings = drawing_.settings;
        if (stretch.bits_per_second > 0) {
            settings.bits_per_second = stretch.bits_per_second;
        }
        if (!encoder_.Start(settings, drawing_.frame_ms, file.GlobalHeader())) {
            return Failed(stretch, encoder_);
        }
        const AVCodecContext& codec = encoder_.Codec();
        // The file carries one set of stream headers for all stretches; packets made under
        // different ones would not decode with them.
        if (!file.SameHeaders(codec.extradata, codec.extradata_size)) {
            stretch.error = "the encoders' stream headers differ";
            return false;
        }
        started_ = true;
    }
    for (std::size_t i = 0; i < stretch.Pictures(); ++i) {
        // Looked at before each picture, so a stop waits for at most the one being encoded.
        if (stop.load(std::memory_order_relaxed)) {
            stopped = true;
            CutShort(stretch, i, drawing_.frame_ms);
            break;
        }
        if (!AddPicture(stretch, i, raster_, framed_, encoder_)) {
            return Failed(stretch, encoder_);
        }
    }
    // Without draining, pictures the encoder still holds come out with the next stretch. A cut
    // drains it too, so that the pictures kept are all there.
    if ((drain || stopped) && !encoder_.Finish()) {
        return Failed(stretch, encoder_);
    }
    stretch.encoded.packets = std::move(encoder_.Packets().packets);
    // A moved-from container has no promised contents; clearing it makes sure the next stretch
    // starts with none.
    encoder_.Packets().packets.clear();
    return true;
}

bool StretchEncoder::Take(Stretch& stretch, const VideoEncoder& file, const std::atomic<bool>& stop,
                          bool drain, bool keep_cells)
{
    bool stopped = false;
    try {
        // On failure the cells stay, so that another worker can encode the stretch again.
        if (Encode(stretch, file, stop, drain, stopped) && !keep_cells) {
            stretch.cells = {};
        }
    } catch (const std::bad_alloc&) {
        stretch.error = "out of memory";
        stretch.out_of_memory = true;
        stretch.encoded = {};
    }
    // True for a failed stretch as well: callers must also look at stretch.error.
    return !stopped;
}

bool EncodeStretch(Stretch& stretch, const StretchDrawing& drawing, const VideoEncoder& file,
                   const std::atomic<bool>& stop, bool keep_cells)
{
    try {
        // A fresh raster, frame and encoder: the first picture is drawn
        // whole and starts with a key frame, and the encoder is drained.
        StretchEncoder encoder(drawing);
        return encoder.Take(stretch, file, stop, true, keep_cells);
    } catch (const std::bad_alloc&) {
        // Reached when building the raster, frame or encoder runs out of memory; Take handles its
        // own.
        stretch.error = "out of memory";
        stretch.out_of_memory = true;
        stretch.encoded = {};
        return true;
    }
}

namespace {

// The quick encoding that weighs a stretch: the fastest search at 720x540
// and a middling constant quality, where the bytes of the busy stretches
// and the still ones stand to each other most as they do in the real
// encoding at the sizes a video is made to fit.
inline constexpr int kMeasureWidth = 720;
inline constexpr int kMeasureHeight = 540;
inline constexpr int kMeasureQuality = 26;

} // namespace

std::optional<uint64_t> StretchBytesAt(const Stretch& stretch, const StretchDrawing& drawing,
                                       const VideoSettings& settings,
                                       const std::function<bool()>& stopped)
{
    Raster raster(drawing.font, drawing.ice);
    FramedPicture framed({raster.Width(), raster.Height()}, {settings.width, settings.height},
                         drawing.aspect, drawing.crt);
    PictureEncoder encoder;
    if (!encoder.Start(settings, drawing.frame_ms, false)) {
        return std::nullopt;
    }
    uint64_t bytes = 0;
    const auto take = [&encoder, &bytes] {
        for (const PacketPtr& packet : encoder.Packets().packets) {
            bytes += static_cast<uint64_t>(packet->size);
        }
        // Emptied after every picture, so only the count grows, not the memory.
        encoder.Packets().packets.clear();
    };
    for (std::size_t i = 0; i < stretch.Pictures() && !stopped(); ++i) {
        if (!AddPicture(stretch, i, raster, framed, encoder)) {
            return std::nullopt;
        }
        take();
    }
    if (!encoder.Finish()) {
        return std::nullopt;
    }
    take();
    return bytes;
}

std::vector<double> MeasureStretches(const std::vector<std::unique_ptr<Stretch>>& stretches,
                                     const StretchDrawing& drawing, std::size_t threads,
                                     const std::function<bool()>& stopped)
{
    VideoSettings settings;
    settings.container = VideoContainer::Mp4;
    settings.width = kMeasureWidth;
    settings.height = kMeasureHeight;
    settings.quality = kMeasureQuality;
    settings.live = true;
    // The stretches are what runs side by side, so each encoder keeps to one thread.
    settings.threads = 1;
    std::vector<double> weights(stretches.size(), 0.0);
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> failed = false;
    const auto work = [&] {
        // The atomic counter gives each index to one thread only, so the weights are written
        // without a lock.
        for (std::size_t i = next++; i < stretches.size() && !failed; i = next++) {
            try {
                const std::optional<uint64_t> bytes =
                    StretchBytesAt(*stretches[i], drawing, settings, stopped);
                if (!bytes) {
                    failed = true;
                }
                weights[i] = static_cast<double>(bytes.value_or(0));
            } catch (const std::bad_alloc&) {
                // Caught here because an exception leaving a helper thread would end the process.
                failed = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    // Starts at 1 because the calling thread works too: 8 threads and 3 stretches make 2 helpers.
    for (std::size_t i = 1; i < std::min(threads, stretches.size()); ++i) {
        try {
            helpers.push_back(SpawnThread(work));
        } catch (const std::system_error&) {
            // Fewer helpers only make it slower; those running and the caller take all the
            // stretches.
            break;
        }
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    // One failure discards all the weights, as a stretch left at 0 would distort the shares.
    if (failed) {
        return {};
    }
    return weights;
}

} // namespace textdemo
