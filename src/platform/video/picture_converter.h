#pragma once

// Pictures of 0x00RRGGBB words into a frame of an encoder's pixel format,
// with swscale. Only the bands of rows that changed are converted again, each
// exactly as a conversion of the whole picture would give it, shared out
// among a few threads.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/video/ffmpeg.h"

namespace textdemo {

class PictureConverter {
  public:
    PictureConverter() = default;
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;
    ~PictureConverter();

    // BT.709 studio range for a YUV format, the pixels as they are for an
    // RGB one. False, with why set, if swscale cannot do it. At most
    // most_threads threads (the caller's included) share a picture; 0: as
    // many as there are cores, up to 8.
    bool Init(int width, int height, AVPixelFormat format, std::string& why,
              std::size_t most_threads = 0);

    // Brings frame (allocated in that format and size) up to date with
    // source, whose rows [first, last) changed since the last call; all of
    // them on the first call.
    void Convert(const uint32_t* source, int first, int last, AVFrame& frame);

  private:
    // Each thread converts with contexts of its own.
    struct Lane {
        SwsPtr band;
        SwsPtr last_band;
    };
    SwsPtr Band(int rows, std::string& why) const;
    void ConvertBands(const Lane& lane, int first_band, int end_band) const;
    void Work(std::size_t lane);

    int width_ = 0;
    int height_ = 0;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    bool copy_ = false;
    int planes_ = 0;
    int chroma_shift_ = 0;
    bool converted_ = false;
    std::vector<Lane> lanes_;

    // The picture being converted, and the bands each lane takes of it.
    const uint32_t* source_ = nullptr;
    AVFrame* frame_ = nullptr;
    int first_band_ = 0;
    int end_band_ = 0;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    uint64_t generation_ = 0;
    std::size_t working_ = 0;
    bool stopping_ = false;
};

} // namespace textdemo
