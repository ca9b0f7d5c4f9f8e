#pragma once

// Pictures of 0x00RRGGBB words into a frame of an encoder's pixel format,
// with swscale, on the caller's thread. Only the bands of rows that changed
// are converted again, each exactly as a conversion of the whole picture
// would give it.

#include <cstdint>
#include <string>

#include "platform/video/ffmpeg.h"

namespace textdemo {

class PictureConverter {
  public:
    PictureConverter() = default;
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // BT.709 studio range for a YUV format, the pixels as they are for an
    // RGB one. False, with why set, if swscale cannot do it.
    bool Init(int width, int height, AVPixelFormat format, std::string& why);

    // Brings frame (allocated in that format and size) up to date with
    // source, whose rows [first, last) changed since the last call; all of
    // them on the first call.
    void Convert(const uint32_t* source, int first, int last, AVFrame& frame);

  private:
    SwsPtr Band(int rows, std::string& why) const;

    int width_ = 0;
    int height_ = 0;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    bool copy_ = false;
    int planes_ = 0;
    int chroma_shift_ = 0;
    bool converted_ = false;
    // A band of 16 rows, and the picture's last if it is shorter.
    SwsPtr band_;
    SwsPtr last_band_;
};

} // namespace textdemo
