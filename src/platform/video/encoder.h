#pragma once

// Writes pictures and sound into one video file with FFmpeg's libraries: the
// container from the file's extension, its usual codecs, a constant or a
// millisecond time base. Knows nothing of the show.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/video/video_settings.h"

namespace textdemo {

struct EncodedPictures;

class VideoEncoder {
  public:
    VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;
    ~VideoEncoder();

    // Every failure makes Ok() false for good and keeps the first one's
    // message, one line naming the file, for the caller to show.

    // Creates the file, under a temporary name beside `path` when that is a
    // regular file or a new one (a stream is opened as it is).
    bool Open(const std::string& path, const VideoSettings& settings);

    // Puts the file in place at `path` (written in place from then on), sets
    // up the encoders and writes the header. frame_ms > 0: every picture
    // lasts frame_ms, and the stream says so as its constant rate; 0: the
    // time base is the millisecond, and each picture says its own duration.
    bool Start(int frame_ms);
    bool Started() const;

    // One picture of width x height words of 0x00RRGGBB, from pts on for
    // duration, both in the time base Start chose. Only rows [first_row,
    // last_row) differ from the last picture's.
    bool AddPicture(const uint32_t* pixels, int first_row, int last_row, int64_t pts,
                    int64_t duration);

    // Pictures encoded elsewhere, in the time base Start chose, the next in
    // the stream after those handed on before. Unlike the rest, it may be
    // called from other threads than the owner's (one at a time), from when
    // Start has returned until Finish begins: all pictures handed on by then
    // are in the file. A call that races Finish is either written or refused,
    // never lost unsaid: refused, and any call before Start or after Finish
    // has begun, fails the encoder. The caller that joins its threads before
    // Finish, as SegmentedPictures does, never sees that.
    bool AddEncodedPictures(EncodedPictures pictures);

    // A failure of the caller's own in making the pictures.
    bool Fail(const std::string& why);
    // An allocation that failed, here or in the caller's making of the
    // pictures; `tried` says what was done to need less (may be empty).
    bool FailOutOfMemory(const std::string& tried);

    const VideoSettings& Settings() const;
    // Whether the container keeps the codecs' headers to itself: what an
    // encoder of pictures for AddEncodedPictures is to be told.
    bool GlobalHeader() const;
    // Whether an encoder of pictures for AddEncodedPictures made the same
    // stream headers (H.264's parameter sets) as the file holds: its
    // pictures decode by them.
    bool SameHeaders(const uint8_t* extradata, int size) const;

    // The next samples of the sound track: 48 kHz, mono, signed 16-bit.
    bool AddSound(const int16_t* samples, std::size_t count);

    // Drains the encoders and finishes the file so that it plays, also after
    // an earlier failure where it can. False if anything was lost. Safe to
    // call more than once. An encoder never started writes nothing: its file
    // is removed and whatever was at `path` is left as it was.
    bool Finish();

    bool Ok() const;
    std::string Error() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace textdemo
