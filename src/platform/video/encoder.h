#pragma once

// Writes pictures and sound into one video file with FFmpeg's libraries: the
// container from the file's extension, its usual codecs, a constant or a
// millisecond time base. Knows nothing of the show.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace textdemo {

enum class VideoContainer : uint8_t {
    Mp4,  // H.264 and AAC
    Mkv,  // H.264 and FLAC
    Webm, // VP9 and Opus
};

// The container a file name asks for, by its extension (any case); unset
// for any other.
std::optional<VideoContainer> ContainerForPath(const std::string& path);

// The range of the encoder's constant-quality setting (lower is better) and
// the default, chosen to keep text clean.
struct QualityRange {
    int best;
    int worst;
    int fallback;
};
QualityRange QualityRangeFor(VideoContainer container);

struct VideoSettings {
    VideoContainer container = VideoContainer::Mp4;
    int width = 1440;
    int height = 1080;
    // The constant-quality setting; unset: the container's default.
    std::optional<int> quality;
    // Every pixel kept exactly: RGB pictures, coded without loss.
    bool lossless = false;
    // The shape of a pixel, width to height, as the stream states it.
    int sample_aspect_width = 1;
    int sample_aspect_height = 1;
    // The video encoder's own threads; 0: as many as it sees fit.
    int threads = 0;
    // The pictures come already encoded, through AddEncodedPictures, by
    // encoders of these settings that the caller runs (see PictureEncoder).
    bool encoded_elsewhere = false;
    // Encoded while the show is watched, by one encoder that must keep pace
    // with the real clock: the fastest search, in a larger file.
    bool live = false;
};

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
