#include "platform/video/video_sink.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/audio/speaker_synth.h"
#include "platform/clip.h"
#include "platform/platform.h"
#include "platform/raster/framed_picture.h"
#include "platform/raster/raster.h"
#include "platform/resources.h"
#include "platform/threads.h"
#include "platform/video/encoder.h"
#include "platform/video/gif_sink.h"
#include "platform/video/progress.h"
#include "platform/video/segmented_pictures.h"

namespace textdemo {

namespace {

inline constexpr uint64_t kSamplesPerMs = kSampleRateHz / 1000;
inline constexpr std::size_t kSoundBlock = 4096;
// About two seconds of frames at 50 a second may wait for the encoder
// thread; any more are dropped.
inline constexpr std::size_t kMostQueuedFrames = 100;
// A tone change comes about once a frame: as many as a minute of the show
// at 50 frames a second (four seconds of it with waits of 1 ms) may wait, a
// few bytes each; any more are dropped, and the sound holds the tone before
// until the next change that gets through.
inline constexpr std::size_t kMostQueuedTones = 4096;

// The show's timeline as pictures and sound: rasters each frame, keeps the
// last frame of every millisecond (or of every step of a constant rate), and
// renders the speaker up to each instant. Runs on whichever thread encodes.
// With `segmented`, the frames' cells go to encoders side by side instead,
// which raster them there.
class VideoWriter {
  public:
    VideoWriter(const PlatformOptions& options, const Font& font, bool segmented)
        : constant_rate_(options.headless.on), segmented_(segmented), font_(font),
          ice_(options.picture.ice), aspect_(options.video.aspect), crt_(options.picture.crt),
          raster_(font, options.picture.ice)
    {
        if (!segmented) {
            framed_.emplace(Size{raster_.Width(), raster_.Height()},
                            Size{options.video.width, options.video.height}, aspect_, crt_);
        }
    }

    VideoEncoder& Encoder() { return encoder_; }

    bool Frame(const uint8_t* video, uint64_t show_us)
    {
        const uint64_t ms = show_us / 1000;
        if (!have_origin_) {
            RenderSound(show_us);
            origin_ms_ = ms;
            have_origin_ = true;
        } else if (!RenderSound(show_us)) {
            return false;
        }
        if (pending_) {
            if (ms > pending_ms_ && !encoder_.Started() &&
                !Start(constant_rate_ ? static_cast<int>(ms - pending_ms_) : 0)) {
                return false;
            }
            // The pending picture goes out unless this one falls on the same
            // instant of the stream and takes its place.
            if (encoder_.Started() && Index(ms) > Index(pending_ms_)) {
                if (!Emit(Index(ms))) {
                    return false;
                }
            } else {
                ++merged_;
            }
        }
        ++frames_;
        if (segmented_) {
            std::copy(video, video + kVideoBytes, pending_video_.begin());
            pending_blink_visible_ = BlinkVisible(show_us);
        } else if (raster_.Update(video, BlinkVisible(show_us))) {
            int out_first = 0;
            int out_last = 0;
            framed_->Update(raster_.Pixels(), raster_.ChangedFirstRow(), raster_.ChangedLastRow(),
                            out_first, out_last);
            if (changed_first_ == changed_last_) {
                changed_first_ = out_first;
                changed_last_ = out_last;
            } else {
                changed_first_ = std::min(changed_first_, out_first);
                changed_last_ = std::max(changed_last_, out_last);
            }
        }
        pending_ = true;
        pending_ms_ = ms;
        last_ms_ = ms;
        return true;
    }

    bool Tone(uint16_t tone_hz, uint64_t show_us)
    {
        bool ok = RenderSound(show_us);
        synth_.SetTone(tone_hz);
        return ok;
    }

    // `waiting` is called a few times a second while the last pictures are
    // encoded. With no frame the encoder was never started: nothing is
    // written.
    bool Close(uint64_t show_us, const std::function<void()>& waiting = {})
    {
        RenderSound(show_us);
        const uint64_t ms = std::max(show_us / 1000, last_ms_);
        if (pending_ && encoder_.Ok()) {
            if (!encoder_.Started()) {
                Start(constant_rate_ && ms > pending_ms_ ? static_cast<int>(ms - pending_ms_) : 0);
            }
            Emit(std::max(Index(ms), Index(pending_ms_) + 1));
        }
        if (segments_) {
            segments_->Finish(waiting);
        }
        return encoder_.Finish();
    }

    uint64_t Frames() const { return frames_; }
    uint64_t Merged() const { return merged_; }
    int FrameMs() const { return frame_ms_; }
    uint64_t DoneUs() const { return pending_ ? (last_ms_ - origin_ms_) * 1000 : 0; }
    // Once closed: the frames in the file, and the show's time up to the end
    // of the last picture.
    uint64_t HeldFrames() const { return segments_ ? FramesWritten() : frames_; }
    uint64_t HeldUs() const
    {
        if (segments_) {
            return WrittenUs();
        }
        return frame_ms_ > 0 ? frames_ * static_cast<uint64_t>(frame_ms_) * 1000 : DoneUs();
    }
    // The frames and show time in the file: with encoders side by side, the
    // show runs ahead of it.
    uint64_t FramesWritten() const
    {
        if (!segments_ || frame_ms_ <= 0) {
            return frames_;
        }
        return std::min<uint64_t>(static_cast<uint64_t>(segments_->WrittenUntil()) + merged_,
                                  frames_);
    }
    uint64_t WrittenUs() const
    {
        if (!segments_) {
            return DoneUs();
        }
        return static_cast<uint64_t>(segments_->WrittenUntil()) *
               static_cast<uint64_t>(std::max(frame_ms_, 1)) * 1000;
    }

  private:
    bool Start(int frame_ms)
    {
        frame_ms_ = frame_ms;
        if (!encoder_.Start(frame_ms)) {
            return false;
        }
        if (segmented_) {
            segments_ =
                std::make_unique<SegmentedPictures>(encoder_, frame_ms, font_, ice_, aspect_, crt_);
        }
        bool ok = encoder_.AddSound(backlog_.data(), backlog_.size());
        backlog_ = {};
        return ok;
    }

    // Where a millisecond of the show falls in the stream's time base.
    int64_t Index(uint64_t ms) const
    {
        const uint64_t since = ms - origin_ms_;
        if (frame_ms_ > 0) {
            const uint64_t step = static_cast<uint64_t>(frame_ms_);
            return static_cast<int64_t>((since + step / 2) / step);
        }
        return static_cast<int64_t>(since);
    }

    // The pending picture, shown until the instant `until`.
    bool Emit(int64_t until)
    {
        const int64_t pts = Index(pending_ms_);
        if (segments_) {
            return segments_->Add(pending_video_.data(), pending_blink_visible_, pts, until - pts);
        }
        const uint32_t* pixels = framed_->Pixels(raster_.Pixels());
        bool ok = encoder_.AddPicture(pixels, changed_first_, changed_last_, pts, until - pts);
        changed_first_ = 0;
        changed_last_ = 0;
        return ok;
    }

    // The speaker's samples up to the instant show_us, as the WAV capture
    // renders them from the start of the run; the video's sound begins with
    // the millisecond of the first frame.
    bool RenderSound(uint64_t show_us)
    {
        const uint64_t target =
            have_origin_ ? show_us * kSamplesPerMs / 1000 : show_us / 1000 * kSamplesPerMs;
        while (rendered_ < target) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<uint64_t>(target - rendered_, kSoundBlock));
            synth_.Render(block_.data(), count);
            rendered_ += count;
            if (!have_origin_) {
                continue;
            }
            for (std::size_t i = 0; i < count; ++i) {
                samples_[i] = ToPcm16(block_[i], 1.0f);
            }
            if (encoder_.Started()) {
                if (!encoder_.AddSound(samples_.data(), count)) {
                    return false;
                }
            } else {
                backlog_.insert(backlog_.end(), samples_.begin(),
                                samples_.begin() + static_cast<std::ptrdiff_t>(count));
            }
        }
        return encoder_.Ok();
    }

    const bool constant_rate_;
    const bool segmented_;
    const Font font_;
    const bool ice_;
    std::array<uint8_t, kVideoBytes> pending_video_{};
    bool pending_blink_visible_ = true;
    const PictureAspect aspect_;
    const std::optional<CrtShape> crt_;
    Raster raster_;
    // The frames, when they are drawn here rather than by encoders side by
    // side.
    std::optional<FramedPicture> framed_;
    VideoEncoder encoder_;
    // After the encoder, which it hands pictures to.
    std::unique_ptr<SegmentedPictures> segments_;
    SpeakerSynth synth_;
    std::array<float, kSoundBlock> block_{};
    std::array<int16_t, kSoundBlock> samples_{};
    std::vector<int16_t> backlog_;
    uint64_t rendered_ = 0;
    uint64_t origin_ms_ = 0;
    uint64_t pending_ms_ = 0;
    uint64_t last_ms_ = 0;
    bool have_origin_ = false;
    bool pending_ = false;
    // Rows of the picture changed since the last one went out.
    int changed_first_ = 0;
    int changed_last_ = 0;
    int frame_ms_ = 0;
    uint64_t frames_ = 0;
    uint64_t merged_ = 0;
};

void PrintNotes(const VideoWriter& writer, uint64_t dropped, uint64_t offered)
{
    if (writer.Merged() != 0) {
        std::fprintf(stderr,
                     "textdemo: video: %llu of %llu frames were left out, each followed within "
                     "the same %s by the next (waits of 0 ms)\n",
                     static_cast<unsigned long long>(writer.Merged()),
                     static_cast<unsigned long long>(writer.Frames()),
                     writer.FrameMs() > 0 ? "frame" : "millisecond");
    }
    if (dropped != 0) {
        std::fprintf(
            stderr, "textdemo: video: %llu of %llu frames dropped: the encoder fell behind\n",
            static_cast<unsigned long long>(dropped), static_cast<unsigned long long>(offered));
    }
}

// The headless render: everything on the show's thread, which has nothing
// else to wait for.
class DirectVideoSink final : public CaptureSink {
  public:
    DirectVideoSink(const PlatformOptions& options, const Font& font, bool segmented)
        : writer_(options, font, segmented), show_frames_(CapturedFrames(options)),
          path_(options.video.path), clip_(options.show.clip.has_value())
    {
    }

    VideoWriter& Writer() { return writer_; }

    // An allocation that fails ends the run through its normal end, with
    // what is in the file kept playable.
    bool FrameDrawn(const uint8_t* video, uint64_t show_us) override
    {
        try {
            if (!writer_.Frame(video, show_us)) {
                return false;
            }
        } catch (const std::bad_alloc&) {
            return writer_.Encoder().FailOutOfMemory("");
        }
        ShowProgress();
        return true;
    }

    void ToneChanged(uint16_t tone_hz, uint64_t show_us) override
    {
        try {
            writer_.Tone(tone_hz, show_us);
        } catch (const std::bad_alloc&) {
            writer_.Encoder().FailOutOfMemory("");
        }
    }

    bool Close(uint64_t show_us) override
    {
        if (closed_) {
            return ok_;
        }
        closed_ = true;
        try {
            ok_ = writer_.Close(show_us, [this] { ShowProgress(); });
        } catch (const std::bad_alloc&) {
            writer_.Encoder().FailOutOfMemory("");
            ok_ = writer_.Encoder().Finish();
        }
        progress_.Clear();
        if (!ok_) {
            std::fprintf(stderr, "%s\n", writer_.Encoder().Error().c_str());
        }
        PrintNotes(writer_, 0, 0);
        if (ok_ && writer_.Frames() == 0) {
            ReportNoFrame(path_, false, clip_);
            ok_ = false;
        } else if (ok_) {
            PrintHeld(path_, writer_.HeldFrames(), show_frames_, writer_.HeldUs(), clip_);
        }
        return ok_;
    }

  private:
    void ShowProgress()
    {
        // A show of unknown length, or one that runs longer, is as long as it
        // has run so far.
        const uint64_t total_frames = std::max<uint64_t>(show_frames_, writer_.Frames());
        if (total_frames == 0) {
            return;
        }
        const uint64_t total_us =
            writer_.FrameMs() > 0 ? total_frames * static_cast<uint64_t>(writer_.FrameMs()) * 1000
                                  : 0;
        progress_.Update(static_cast<double>(writer_.FramesWritten()) /
                             static_cast<double>(total_frames),
                         writer_.WrittenUs(), std::max(total_us, writer_.DoneUs()));
    }

    VideoWriter writer_;
    const uint64_t show_frames_;
    const std::string path_;
    const bool clip_;
    ProgressLine progress_;
    bool closed_ = false;
    bool ok_ = true;
};

// While the show is watched: the show's thread only queues what happened;
// a thread of its own rasters and encodes it.
class ThreadedVideoSink final : public CaptureSink {
  public:
    ThreadedVideoSink(const PlatformOptions& options, const Font& font)
        : writer_(options, font, false), show_frames_(CapturedFrames(options)),
          path_(options.video.path), clip_(options.show.clip.has_value())
    {
    }

    ~ThreadedVideoSink() override { Close(0); }

    VideoWriter& Writer() { return writer_; }

    void StartThread()
    {
        thread_ = SpawnThread([this] { Run(); });
    }

    bool FrameDrawn(const uint8_t* video, uint64_t show_us) override
    {
        if (failed_.load(std::memory_order_relaxed)) {
            return false;
        }
        ++offered_;
        if (queued_frames_.load(std::memory_order_relaxed) >= kMostQueuedFrames) {
            ++dropped_;
            return true;
        }
        try {
            if (!next_screen_) {
                next_screen_ = std::make_unique<Screen>();
            }
            std::copy(video, video + kVideoBytes, next_screen_->begin());
            std::lock_guard lock(mutex_);
            events_.emplace_back(FrameEvent{show_us, std::move(next_screen_)});
            queued_frames_.fetch_add(1, std::memory_order_relaxed);
            if (!spare_screens_.empty()) {
                next_screen_ = std::move(spare_screens_.back());
                spare_screens_.pop_back();
            }
        } catch (const std::bad_alloc&) {
            return writer_.Encoder().FailOutOfMemory("");
        }
        ready_.notify_one();
        return true;
    }

    void ToneChanged(uint16_t tone_hz, uint64_t show_us) override
    {
        ++tones_offered_;
        if (queued_tones_.load(std::memory_order_relaxed) >= kMostQueuedTones) {
            ++tones_dropped_;
            return;
        }
        try {
            std::lock_guard lock(mutex_);
            events_.emplace_back(ToneEvent{show_us, tone_hz});
            queued_tones_.fetch_add(1, std::memory_order_relaxed);
        } catch (const std::bad_alloc&) {
            writer_.Encoder().FailOutOfMemory("");
            return;
        }
        ready_.notify_one();
    }

    bool Close(uint64_t show_us) override
    {
        if (!thread_.joinable()) {
            return ok_;
        }
        {
            std::lock_guard lock(mutex_);
            events_.emplace_back(CloseEvent{show_us});
            ready_.notify_one();
        }
        thread_.join();
        if (!ok_) {
            std::fprintf(stderr, "%s\n", writer_.Encoder().Error().c_str());
        }
        PrintNotes(writer_, dropped_, offered_);
        if (ok_ && writer_.Frames() == 0) {
            ReportNoFrame(path_, false, clip_);
            ok_ = false;
        } else if (ok_) {
            PrintHeld(path_, offered_, show_frames_, writer_.HeldUs(), clip_);
        }
        if (tones_dropped_ != 0) {
            std::fprintf(stderr,
                         "textdemo: video: %llu of %llu changes of tone dropped: the encoder fell "
                         "behind\n",
                         static_cast<unsigned long long>(tones_dropped_),
                         static_cast<unsigned long long>(tones_offered_));
        }
        return ok_;
    }

  private:
    using Screen = std::array<uint8_t, kVideoBytes>;
    // The screens live apart from the queue, and go back to the show's
    // thread to be used again once encoded: an event is a few words.
    struct FrameEvent {
        uint64_t show_us = 0;
        std::unique_ptr<Screen> screen;
    };
    struct ToneEvent {
        uint64_t show_us = 0;
        uint16_t tone_hz = 0;
    };
    struct CloseEvent {
        uint64_t show_us = 0;
    };
    using Event = std::variant<FrameEvent, ToneEvent, CloseEvent>;
    static_assert(sizeof(Event) <= 32);

    void Run()
    {
        try {
            Encode();
        } catch (const std::bad_alloc&) {
            writer_.Encoder().FailOutOfMemory("");
            failed_.store(true, std::memory_order_relaxed);
            ok_ = writer_.Encoder().Finish();
        }
    }

    void Encode()
    {
        std::vector<Event> batch;
        std::vector<std::unique_ptr<Screen>> used;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                for (std::unique_ptr<Screen>& screen : used) {
                    spare_screens_.push_back(std::move(screen));
                }
                used.clear();
                ready_.wait(lock, [this] { return !events_.empty(); });
                batch.swap(events_);
            }
            // Each counts as queued until it is taken in turn here, so that
            // the bounds hold for what waits, wherever it waits.
            for (Event& event : batch) {
                if (const auto* close = std::get_if<CloseEvent>(&event)) {
                    ok_ = writer_.Close(close->show_us);
                    return;
                }
                bool ok = true;
                if (auto* frame = std::get_if<FrameEvent>(&event)) {
                    queued_frames_.fetch_sub(1, std::memory_order_relaxed);
                    ok = writer_.Frame(frame->screen->data(), frame->show_us);
                    used.push_back(std::move(frame->screen));
                } else if (const auto* tone = std::get_if<ToneEvent>(&event)) {
                    queued_tones_.fetch_sub(1, std::memory_order_relaxed);
                    ok = writer_.Tone(tone->tone_hz, tone->show_us);
                }
                if (!ok) {
                    failed_.store(true, std::memory_order_relaxed);
                }
            }
            batch.clear();
        }
    }

    VideoWriter writer_;
    const uint64_t show_frames_;
    const std::string path_;
    const bool clip_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_;
    // Under mutex_.
    std::vector<Event> events_;
    std::vector<std::unique_ptr<Screen>> spare_screens_;
    // The show's thread's own: the screen the next frame is copied into.
    std::unique_ptr<Screen> next_screen_;
    // Taken by the show's thread, given back by the encoding one.
    std::atomic<std::size_t> queued_frames_ = 0;
    std::atomic<std::size_t> queued_tones_ = 0;
    std::atomic<bool> failed_ = false;
    // The show's thread's own.
    uint64_t offered_ = 0;
    uint64_t dropped_ = 0;
    uint64_t tones_offered_ = 0;
    uint64_t tones_dropped_ = 0;
    // Set by the encoding thread as it ends, read once it has been joined.
    bool ok_ = true;
};

VideoSettings SettingsFor(const PlatformOptions& options, const Font& font)
{
    VideoSettings settings;
    settings.container = ContainerForPath(options.video.path).value_or(VideoContainer::Mp4);
    settings.width = options.video.width;
    settings.height = options.video.height;
    const VideoFraming framing =
        FrameVideo({kRasterWidth, 25 * font.height}, {options.video.width, options.video.height},
                   options.video.aspect);
    settings.sample_aspect_width = framing.sample_aspect_width;
    settings.sample_aspect_height = framing.sample_aspect_height;
    settings.quality = options.video.quality;
    settings.lossless = options.video.lossless;
    // The encoders make little use of their own threads (VP9 of 3.5 cores
    // of 15, x264 of 5); on the headless clock the show can run ahead, so
    // stretches of it are encoded side by side.
    settings.encoded_elsewhere = options.headless.on;
    settings.live = !options.headless.on;
    // Watched, one encoder has the cores the process may use. Headless, the
    // file's own encoder only gives the stream its parameters: one thread
    // spares the memory of many (the stretches' encoders are sized on their
    // own).
    settings.threads = options.headless.on
                           ? 1
                           : static_cast<int>(std::min<std::size_t>(ProbeResources().cores, 16));
    return settings;
}

} // namespace

std::unique_ptr<CaptureSink> MakeVideoSink(const PlatformOptions& options, const Font& font)
{
    if (IsGifPath(options.video.path)) {
        return MakeGifSink(options, font);
    }
    const VideoSettings settings = SettingsFor(options, font);
    if (options.headless.on) {
        // Too little memory for even one encoder is said before the show, in
        // one line: x264 would print its own on the failed allocation.
        const UsableResources usable = ProbeResources();
        const uint64_t least =
            SegmentedPictures::LeastBytes(settings, usable.memory && usable.memory->address_space);
        if (usable.memory && usable.memory->headroom_bytes < least) {
            std::fprintf(stderr,
                         "textdemo: not enough memory for the video at %dx%d (it takes about %llu "
                         "MB; the limit is %s)\n",
                         settings.width, settings.height,
                         static_cast<unsigned long long>(least >> 20),
                         usable.memory->description.c_str());
            return nullptr;
        }
        auto sink = std::make_unique<DirectVideoSink>(options, font, settings.encoded_elsewhere);
        if (!sink->Writer().Encoder().Open(options.video.path, settings)) {
            std::fprintf(stderr, "%s\n", sink->Writer().Encoder().Error().c_str());
            return nullptr;
        }
        return sink;
    }
    auto sink = std::make_unique<ThreadedVideoSink>(options, font);
    if (!sink->Writer().Encoder().Open(options.video.path, settings)) {
        std::fprintf(stderr, "%s\n", sink->Writer().Encoder().Error().c_str());
        return nullptr;
    }
    sink->StartThread();
    return sink;
}

} // namespace textdemo
