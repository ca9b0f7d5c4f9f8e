#pragma once

// Writes a video file with FFmpeg's libraries: the container from the file's
// extension, its usual codecs, a constant or a millisecond time base. The
// pictures come encoded, a stretch at a time (see stretch.h), each with the
// sound that goes with it; the sound is encoded here. Knows nothing of the
// show.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // message, one line naming the file, for the caller to show. Fail,
    // FailOutOfMemory, Ok and Error may be called from any thread, and so,
    // once it has started, may Settings, GlobalHeader and SameHeaders (the
    // stretches' workers ask them); the rest from one thread at a time, in
    // this order.

    // Creates the file, under a temporary name beside `path` when that is a
    // regular file or a new one (a stream is opened as it is).
    bool Open(const std::string& path, const VideoSettings& settings);

    // Sets up the stream and writes the header; the file takes its place
    // at `path` with the first stretch that holds pictures (written in place
    // from then on). frame_ms > 0: every picture lasts
    // frame_ms, and the stream says so as its constant rate; 0: the time base
    // is the millisecond, and each picture says its own duration.
    bool Start(int frame_ms);
    // Before Start: the stream's pictures are to have these settings (a
    // picture size chosen once the show is known) in place of Open's.
    void ChangeSettings(const VideoSettings& settings);
    bool Started() const;

    // The next stretch: its pictures, encoded by an encoder of these
    // settings in the time base Start chose (from a key frame, or by the
    // encoder of the stretches before), and the sound's next samples (48
    // kHz, mono, signed 16-bit), which the file holds up to where the
    // pictures reach. An MP4 makes it one fragment.
    bool WriteStretch(EncodedPictures& pictures, const std::vector<int16_t>& sound);

    // A failure of the caller's own in making the pictures.
    bool Fail(const std::string& why);
    // An allocation that failed, here or in the caller's making of the
    // pictures; `tried` says what was done to need less (may be empty).
    bool FailOutOfMemory(const std::string& tried);

    const VideoSettings& Settings() const;
    // Whether the container keeps the codecs' headers to itself: what an
    // encoder of the stretches' pictures is to be told.
    bool GlobalHeader() const;
    // Whether an encoder of the stretches' pictures made the same stream
    // headers (H.264's parameter sets) as the file holds: its pictures decode
    // by them.
    bool SameHeaders(const uint8_t* extradata, int size) const;

    // Finishes the file so that it plays, the sound given after the last
    // pictures included, also after an earlier failure where it can. False
    // if anything was lost. Safe to call more than once. An encoder never
    // started writes nothing: its file is removed and whatever was at `path`
    // is left as it was.
    bool Finish();

    // Whether the file has pictures in it: an existing file then has been
    // replaced (a stream always has been written into).
    bool HoldsPictures() const;
    // What went into the stream so far, when the file is one (a pipe, a
    // FIFO); 0 for a file of ours.
    uint64_t StreamBytes() const;

    bool Ok() const;
    // Empty after a failure that a signal made (an interrupted open), which
    // is not the file's to report.
    std::string Error() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace textdemo
