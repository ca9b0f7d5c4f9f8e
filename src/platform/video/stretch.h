#pragma once

// A stretch of a video: up to a hundred of the show's frames as they came,
// 4000 bytes of cells each with its blink phase and its place in the stream,
// and the speaker's sound up to where the show had got when the stretch was
// handed on. A worker turns it into encoded pictures with a raster, a frame
// and an encoder of its own, from a key frame, so that stretches can be
// encoded side by side and go into the file one after another (or, with
// one worker, with the encoder it kept from the stretch before).
// (Every encoder, with the same settings, decodes its pictures the same
// number of pictures behind showing them, B-frames or not, so each
// stretch's timestamps simply follow the last's, given at least as many
// pictures as it holds back: only the last stretch is shorter.)

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/options.h"
#include "platform/raster/font.h"
#include "platform/raster/framed_picture.h"
#include "platform/raster/raster.h"
#include "platform/video/picture_encoder.h"

namespace textdemo {

class VideoEncoder;

struct Stretch {
    std::vector<uint8_t> cells; // kVideoBytes a picture
    std::vector<bool> blink_visible;
    std::vector<int64_t> pts;
    std::vector<int64_t> duration;
    std::vector<int16_t> sound;
    // The video's last: an encoder kept from stretch to stretch is drained
    // with it.
    bool last = false;
    // Its place in the video, the first 0.
    std::size_t index = 0;
    // The rate its encoder is to aim at (0: the drawing's settings).
    int64_t bits_per_second = 0;

    // What a worker made of it.
    EncodedPictures encoded;
    std::string error; // empty when it encoded
    // It failed for want of memory (error says how, for the record).
    bool out_of_memory = false;

    std::size_t Pictures() const { return pts.size(); }
    // What its encoded pictures take.
    uint64_t EncodedBytes() const;
    // The instant of the stream where its last picture ends.
    int64_t End() const { return pts.empty() ? 0 : pts.back() + duration.back(); }
    void Add(const uint8_t* video, bool blink, int64_t picture_pts, int64_t picture_duration);
};

// How the pictures of a stretch are drawn and encoded.
struct StretchDrawing {
    Font font;
    bool ice = false;
    PictureAspect aspect = PictureAspect::FourThree;
    std::optional<CrtShape> crt;
    // The encoders' settings (their threads among them) and time base.
    VideoSettings settings;
    int frame_ms = 0;
    // One encoder for the whole stream, kept from stretch to stretch, its
    // key frames where it puts them: watched, one worker keeps pace with the
    // real clock, and its encoder of many threads opened anew every two
    // seconds took three times the page faults (76 000 against 23 000 in
    // 10 s at 1440x1080) and a quarter more processor time. Else each
    // stretch is encoded on its own, from a key frame.
    bool continuous = false;
};

// The raster, frame and encoder of a worker, for one stretch or, kept, for
// one after another.
class StretchEncoder {
  public:
    explicit StretchEncoder(const StretchDrawing& drawing);
    StretchEncoder(const StretchEncoder&) = delete;
    StretchEncoder& operator=(const StretchEncoder&) = delete;
    ~StretchEncoder();

    // The stretch's pictures, rastered, framed, converted and encoded for
    // the stream of `file` (started), into stretch.encoded, those the
    // encoder has let out; with `drain`, all of them. On failure
    // stretch.error says why. The cells are let go once encoded, unless
    // `keep_cells` (to encode it again). False when
    // `stop` was set before the last picture: the stretch is cut short
    // there, its pictures and its sound, and the encoder drained.
    bool Take(Stretch& stretch, const VideoEncoder& file, const std::atomic<bool>& stop, bool drain,
              bool keep_cells = false);

  private:
    bool Encode(Stretch& stretch, const VideoEncoder& file, const std::atomic<bool>& stop,
                bool drain, bool& stopped);

    const StretchDrawing& drawing_;
    Raster raster_;
    FramedPicture framed_;
    PictureEncoder encoder_;
    bool started_ = false;
};

// As StretchEncoder::Take with a fresh one, drained: the stretch on its own,
// its first picture drawn whole and a key frame.
bool EncodeStretch(Stretch& stretch, const StretchDrawing& drawing, const VideoEncoder& file,
                   const std::atomic<bool>& stop, bool keep_cells = false);

// The bytes the stretch's pictures take, drawn as `drawing` says and
// encoded with `settings`, into no file; unset if the encoder failed. Cut
// short once `stopped` says so.
std::optional<uint64_t> StretchBytesAt(const Stretch& stretch, const StretchDrawing& drawing,
                                       const VideoSettings& settings,
                                       const std::function<bool()>& stopped);

// How hard each stretch is to encode, as a weight for its share of a size:
// the bytes a quick encoder makes of it at a smaller picture and one
// constant quality (of the whole show's stretches, nine in ten had 0.5 to
// 1.5 times the share of such bytes that they had of the real encoding's).
// By `threads` side by side; stopped early (the weights then incomplete)
// once `stopped` says so. Empty if no encoder would open.
std::vector<double> MeasureStretches(const std::vector<std::unique_ptr<Stretch>>& stretches,
                                     const StretchDrawing& drawing, std::size_t threads,
                                     const std::function<bool()>& stopped);

} // namespace textdemo
