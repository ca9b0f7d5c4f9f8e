#pragma once

// The pictures of a headless render, encoded in stretches side by side. On
// the headless clock the show runs far ahead of an encoder that makes little
// use of its own threads, so the show's frames are kept as what they are,
// 4000 bytes of cells each, cut into stretches of two seconds, and each
// stretch is rastered, scaled, converted and encoded by a worker of its own
// with an encoder of its own, from a key frame. The stretches go into the
// file in order; the show waits while too many are on their way. (Every
// encoder, with the same settings, decodes its pictures the same number of
// pictures behind showing them, B-frames or not, so each stretch's
// timestamps simply follow the last's.)

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/options.h"
#include "platform/raster/font.h"
#include "platform/resources.h"
#include "platform/video/encoder.h"

namespace textdemo {

class SegmentedPictures {
  public:
    // Pictures of the encoder's settings, which is started with frame_ms and
    // set to take encoded pictures.
    SegmentedPictures(VideoEncoder& encoder, int frame_ms, const Font& font, bool ice,
                      PictureAspect aspect, std::optional<CrtShape> crt = std::nullopt);
    SegmentedPictures(const SegmentedPictures&) = delete;
    SegmentedPictures& operator=(const SegmentedPictures&) = delete;
    ~SegmentedPictures();

    // The next picture: the screen of these 4000 bytes of video memory in
    // this blink phase, from pts on for duration. False once anything failed
    // (the encoder says what).
    bool Add(const uint8_t* video, bool blink_visible, int64_t pts, int64_t duration);

    // Encodes what is left and hands it all to the encoder, calling
    // `waiting` (if set) a few times a second meanwhile. Safe to call more
    // than once.
    bool Finish(const std::function<void()>& waiting = {});

    // The instant of the stream that the pictures in the file reach.
    int64_t WrittenUntil() const { return written_until_; }

    // How many stretches of these settings' pictures are encoded at once,
    // and the threads of each encoder: one worker a usable core but one (the
    // show's thread has its own work), within bounds of count and of the
    // memory the process may still take; one at least.
    struct Plan {
        std::size_t workers = 1;
        int threads = 1;
    };
    // `picture_bytes`: what each worker's picture holds besides the
    // estimate by its pixels (the tube's renderer).
    static Plan PlanFor(const VideoSettings& settings, const UsableResources& usable,
                        uint64_t machine_bytes, uint64_t picture_bytes = 0);

    // About the least memory a render of these settings takes with one
    // worker, the file's own encoder and muxer included: of address space,
    // or (address_space false) of memory in use.
    static uint64_t LeastBytes(const VideoSettings& settings, bool address_space);

  private:
    struct Segment;

    void Dispatch();
    void Work();
    void Encode(Segment& segment) const;
    void EncodeStretch(Segment& segment) const;
    void HandOn(std::unique_lock<std::mutex>& lock);

    VideoEncoder& encoder_;
    VideoSettings settings_;
    const int frame_ms_;
    const bool global_header_;
    const Font font_;
    const bool ice_;
    const PictureAspect aspect_;
    const std::optional<CrtShape> crt_;
    // The process runs under a limit of memory.
    bool limited_ = false;
    std::unique_ptr<Segment> filling_;
    std::size_t most_in_flight_ = 1;
    std::vector<std::thread> workers_;
    bool finished_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Every stretch handed out and not yet in the file, in order.
    std::deque<std::unique_ptr<Segment>> in_flight_;
    // Those no worker has taken yet.
    std::deque<Segment*> waiting_;
    // One worker at a time hands the finished stretches on, in order.
    bool handing_ = false;
    bool stopping_ = false;
    std::size_t working_ = 0;
    std::size_t retired_ = 0;
    std::size_t planned_workers_ = 0;
    std::atomic<int64_t> written_until_ = 0;
};

} // namespace textdemo
