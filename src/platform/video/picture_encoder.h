#pragma once

// One video encoder of VideoSettings that works on its caller's thread:
// pictures in, converted and encoded, packets kept for the caller to hand to
// a VideoEncoder. A stretch of the stream has one of its own, starting with
// a key frame, or the one of the stretches before.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/video/ffmpeg.h"
#include "platform/video/picture_converter.h"
#include "platform/video/video_settings.h"

namespace textdemo {

// Packets of the video stream in the time base of their encoder, in order,
// each with its picture's duration.
struct EncodedPictures {
    std::vector<PacketPtr> packets;
};

// The video encoder of these settings, opened: the same for the stream's
// parameters and every encoder that writes into it. Null, with why set, if it
// cannot be opened.
CodecContextPtr OpenVideoCodec(const VideoSettings& settings, int frame_ms, bool global_header,
                               std::string& why);

class PictureEncoder {
  public:
    // frame_ms as for VideoEncoder::Start; the encoder's own threads as
    // settings say; the conversion on the caller's thread.
    bool Start(const VideoSettings& settings, int frame_ms, bool global_header);

    // One picture of width x height words of 0x00RRGGBB, from pts on for
    // duration, in the time base of frame_ms; rows [first_row, last_row)
    // changed since the last picture (all of them count for the first).
    bool Add(const uint32_t* pixels, int first_row, int last_row, int64_t pts, int64_t duration);

    // Drains the encoder; the packets are then all in Packets(), which also
    // holds, until taken, those let out so far.
    bool Finish();

    EncodedPictures& Packets() { return out_; }
    const AVCodecContext& Codec() const { return *codec_; }
    // Why the last call failed.
    const std::string& Error() const { return error_; }
    // Whether it failed for want of memory, as FFmpeg said it.
    bool OutOfMemory() const { return out_of_memory_; }

  private:
    bool Fail(int error);
    bool Send(const AVFrame* frame);

    CodecContextPtr codec_;
    PictureConverter convert_;
    FramePtr picture_;
    // Each picture's duration by its pts, for its packet.
    std::map<int64_t, int64_t> durations_;
    EncodedPictures out_;
    std::string error_;
    bool out_of_memory_ = false;
};

} // namespace textdemo
