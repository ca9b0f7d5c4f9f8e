#include "platform/video/video_sink.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "platform/audio/speaker_synth.h"
#include "platform/clip.h"
#include "platform/raster/framed_picture.h"
#include "platform/raster/raster.h"
#include "platform/signals.h"
#include "platform/text_mode.h"
#include "platform/video/encoder.h"
#include "platform/video/progress.h"
#include "platform/video/size_budget.h"
#include "platform/video/stretch.h"
#include "platform/video/stretch_pipeline.h"

namespace textdemo {

namespace {

inline constexpr uint64_t kSamplesPerMs = kSampleRateHz / 1000;
inline constexpr std::size_t kSoundBlock = 4096;
// Two seconds at 50 frames a second, each stretch from a key frame: short
// enough that the costly stretches (the plasma's) do not keep the rest
// waiting, long enough that the extra key frames, and the pictures to refer
// to that a stretch starts without, cost little (stretches of three seconds
// made the whole show's file 3.5 % smaller, of five 6 %, in more time, and
// the show then runs further ahead of the encoders).
inline constexpr std::size_t kStretchPictures = 100;
// Watched, a stretch also ends after two seconds of the show, however few
// its frames: the file gains a fragment and a key frame as often as when
// the show runs at 50 frames a second, and no frame waits much longer than
// that for its encoder.
inline constexpr int64_t kWatchedStretchMs = 2000;
// Headless, as many stretches as there are workers may wait, done, for a
// slower one before them: fewer left the workers idle behind the costly
// ones.
inline constexpr std::size_t kInFlightPerWorker = 2;

// Shared by complexity, the most a stretch's encoder may take a second, in
// a buffer of a second, as a multiple of the average: above the busiest
// stretch's share (the plasma's, under three times the average), so that it
// does not hold one back.
inline constexpr int64_t kPeakOverAverage = 4;
// libvpx at a constant rate made 3-9 % more than asked on the plasma's
// stretches.
inline constexpr double kVp9RateHabit = 1.06;

// The video's pictures of `picture`, framing a raster of `raster` as
// `aspect` says, and the shape of their pixels that the stream states.
void SetPicture(VideoSettings& settings, Size picture, Size raster, PictureAspect aspect)
{
    settings.width = picture.width;
    settings.height = picture.height;
    const VideoFraming framing = FrameVideo(raster, picture, aspect);
    settings.sample_aspect_width = framing.sample_aspect_width;
    settings.sample_aspect_height = framing.sample_aspect_height;
}

// How the show's frames become the video's pictures, and how they reach
// the encoders: the one place where watched and headless differ.
struct Pacing {
    // Every picture lasts the frame's wait, in steps of the stream's own
    // rate; else each has its own time in milliseconds.
    bool constant_rate = true;
    // A full stretch waits for room on its way; else the frames that find
    // none are dropped.
    bool wait_for_room = true;
    // A signal leaves out the stretches no worker has begun.
    bool drop_on_signal = true;
    // A progress line while the show runs and the file is finished.
    bool progress = true;
};

class VideoSink final : public CaptureSink {
  public:
    // `show_frames`: the frames the show (or its clip) will have, 0 if
    // unknown; `clip`: the run plays a clip.
    // `shared_bytes`: what the video's pictures may take in all, shared
    // among the stretches by their complexity once all of them are known
    // (0: each encoder on its own).
    VideoSink(std::string path, StretchDrawing drawing, Pacing pacing, StretchWorkers plan,
              bool limited, uint64_t show_frames, bool clip, std::optional<uint64_t> max_bytes,
              uint64_t shared_bytes, std::vector<Size> steps, Size raster)
        : pacing_(pacing), plan_(plan), limited_(limited), show_frames_(show_frames),
          path_(std::move(path)), clip_(clip), max_bytes_(max_bytes), shared_bytes_(shared_bytes),
          drawing_(std::move(drawing)), steps_(std::move(steps)), raster_(raster)
    {
        drawing_.settings.threads = plan_.threads;
    }

    ~VideoSink() override { Close(0); }

    bool Open()
    {
        if (!file_.Open(path_, drawing_.settings)) {
            if (!file_.Error().empty()) {
                std::fprintf(stderr, "%s\n", file_.Error().c_str());
            }
            // Said once: the sink is dropped without a close of its own.
            closed_ = true;
            return false;
        }
        return true;
    }

    // An allocation that fails ends the run through its normal end, with
    // what is in the file kept playable.
    bool FrameDrawn(const uint8_t* video, uint64_t show_us) override
    {
        if (closed_ || !file_.Ok()) {
            return false;
        }
        ++offered_;
        try {
            if (held_ && !pipeline_->TryPush(held_)) {
                ++dropped_;
                return true;
            }
            if (!Frame(video, show_us)) {
                return false;
            }
        } catch (const std::bad_alloc&) {
            return file_.FailOutOfMemory("");
        }
        ShowProgress();
        return true;
    }

    void ToneChanged(uint16_t tone_hz, uint64_t show_us) override
    {
        if (closed_) {
            return;
        }
        try {
            RenderSound(show_us);
            synth_.SetTone(tone_hz);
        } catch (const std::bad_alloc&) {
            file_.FailOutOfMemory("");
        }
    }

    std::string UnfinishedNote() const override
    {
        return "textdemo: " + path_ +
               " was not finished: the run was ended first (it holds what was written by then, "
               "if anything)";
    }

    bool Close(uint64_t show_us) override
    {
        if (closed_) {
            return ok_;
        }
        closed_ = true;
        try {
            Finish(show_us);
        } catch (const std::bad_alloc&) {
            file_.FailOutOfMemory("");
            if (pipeline_) {
                pipeline_->Finish(true);
            }
        }
        ok_ = file_.Finish();
        progress_.Clear();
        if (!ok_) {
            std::fprintf(stderr, "%s\n", file_.Error().c_str());
        }
        PrintNotes();
        if (ok_ && (frames_ == 0 || !file_.HoldsPictures())) {
            // Nothing reached the file (the run ended before its first
            // frame, or a signal left out the only stretches): it is not
            // made, and what was at the name stays.
            ReportNoFrame(path_, false, clip_);
            ok_ = false;
        } else if (ok_ && max_bytes_) {
            ok_ = ReportSize();
        }
        if (ok_ && frames_ != 0) {
            // Watched, every frame offered is in the file, dropped or not:
            // the last one before each drop lasts until the next one kept.
            PrintHeld(path_, pacing_.constant_rate ? FramesWritten() : offered_, show_frames_,
                      WrittenUs(), clip_);
        }
        return ok_;
    }

  private:
    // The show's timeline as pictures: keeps the last frame of every
    // millisecond (or of every step of a constant rate), and renders the
    // speaker up to each instant.
    bool Frame(const uint8_t* video, uint64_t show_us)
    {
        const uint64_t ms = show_us / 1000;
        RenderSound(show_us);
        if (!have_origin_) {
            origin_ms_ = ms;
            have_origin_ = true;
        }
        if (pending_) {
            if (ms > pending_ms_ && !timed_ &&
                !Start(pacing_.constant_rate ? static_cast<int>(ms - pending_ms_) : 0)) {
                return false;
            }
            // The pending picture goes out unless this one falls on the same
            // instant of the stream and takes its place.
            if (timed_ && Index(ms) > Index(pending_ms_)) {
                if (!Emit(Index(ms))) {
                    return false;
                }
            } else {
                ++merged_;
            }
        }
        ++frames_;
        std::copy(video, video + kVideoBytes, pending_video_.begin());
        pending_blink_visible_ = BlinkVisible(show_us);
        pending_ = true;
        pending_ms_ = ms;
        last_ms_ = ms;
        return true;
    }

    // The stream's time base, from the first frame's wait. Shared by
    // complexity, the file starts once its picture is chosen, at the
    // show's end.
    bool Start(int frame_ms)
    {
        frame_ms_ = frame_ms;
        drawing_.frame_ms = frame_ms;
        if (shared_bytes_ == 0) {
            if (!file_.Start(frame_ms)) {
                return false;
            }
            MakePipeline(nullptr);
        }
        timed_ = true;
        return true;
    }

    void MakePipeline(std::shared_ptr<SizeShare> share)
    {
        const std::size_t in_flight =
            pacing_.wait_for_room ? plan_.workers * kInFlightPerWorker : 1;
        pipeline_ = std::make_unique<StretchPipeline>(file_, drawing_, plan_.workers, in_flight,
                                                      limited_, std::move(share));
    }

    // The picture: the step the clip's complexity says its bytes keep
    // sharpest, or the largest below it at which the busiest stretch fits
    // its share, tried alone. By its rate alone, the plasma's WebM under 3M
    // was planned at 1440x1080, where its busiest stretch came to 1.1 MB
    // against a share of 0.69 MB, and to 1.0 MB asked for less.
    void ChoosePicture(const std::vector<double>& weights, double habit,
                       const std::function<bool()>& stopped)
    {
        const std::size_t busiest = static_cast<std::size_t>(
            std::max_element(weights.begin(), weights.end()) - weights.begin());
        const Stretch& stretch = *waiting_[busiest];
        const double seconds =
            static_cast<double>(stretch.End() - stretch.pts.front()) * frame_ms_ / 1000;
        double quick = 0;
        for (const double weight : weights) {
            quick += weight;
        }
        // The steps from the one the clip's complexity chooses down (or the
        // user's own size, the only one then).
        std::vector<Size> steps;
        const SizeBudget best = StepForRoom(static_cast<double>(shared_bytes_) / quick);
        for (const Size& step : steps_) {
            if (step.width <= best.width || steps_.size() == 1) {
                steps.push_back(step);
            }
        }
        if (steps.empty()) {
            steps.push_back(steps_.back());
        }
        for (const Size& step : steps) {
            VideoSettings settings = drawing_.settings;
            SetPicture(settings, step, raster_, drawing_.aspect);
            settings.threads = static_cast<int>(plan_.workers) * plan_.threads;
            bool fits = &step == &steps.back();
            // Asked twice, as a stretch may be.
            SizeShare trial(shared_bytes_, weights, habit);
            for (int i = 0; i < 2 && !fits && !stopped(); ++i) {
                settings.bits_per_second = trial.Begin(busiest, seconds);
                const std::optional<uint64_t> bytes =
                    StretchBytesAt(stretch, drawing_, settings, stopped);
                fits = !bytes || trial.Done(busiest, *bytes);
            }
            if (fits || stopped()) {
                settings.threads = drawing_.settings.threads;
                settings.bits_per_second = drawing_.settings.bits_per_second;
                drawing_.settings = settings;
                return;
            }
        }
    }

    // The stretches held to the show's end, weighed, and handed on each with
    // its share to come of the size. A signal meanwhile leaves them all out,
    // as it leaves out the stretches no worker has begun.
    void ShareOut()
    {
        const auto stopped = [] { return PendingSignal() != 0; };
        std::vector<double> weights;
        if (!waiting_.empty() && !stopped()) {
            weights =
                MeasureStretches(waiting_, drawing_,
                                 plan_.workers * static_cast<std::size_t>(plan_.threads), stopped);
            if (weights.empty() && !stopped()) {
                file_.Fail("cannot weigh the video's stretches for its size");
            }
        }
        if (weights.empty() || stopped()) {
            waiting_.clear();
            return;
        }
        const double habit =
            drawing_.settings.container == VideoContainer::Webm ? kVp9RateHabit : 1.0;
        ChoosePicture(weights, habit, stopped);
        file_.ChangeSettings(drawing_.settings);
        if (stopped() || !file_.Start(frame_ms_)) {
            waiting_.clear();
            return;
        }
        MakePipeline(std::make_shared<SizeShare>(shared_bytes_, std::move(weights), habit));
        for (std::unique_ptr<Stretch>& stretch : waiting_) {
            // After a signal, those not handed on are left out as those no
            // worker has begun are.
            if (stopped() || !pipeline_->Push(std::move(stretch))) {
                break;
            }
            ShowProgress();
        }
        waiting_.clear();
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

    // The pending picture, shown until the instant `until`, into the stretch
    // being filled; a full stretch is handed on.
    bool Emit(int64_t until)
    {
        if (!filling_) {
            filling_ = std::make_unique<Stretch>();
        }
        const int64_t pts = Index(pending_ms_);
        filling_->Add(pending_video_.data(), pending_blink_visible_, pts, until - pts);
        const bool full = filling_->Pictures() >= kStretchPictures ||
                          (!pacing_.constant_rate &&
                           filling_->End() - filling_->pts.front() >= kWatchedStretchMs);
        return !full || HandOn();
    }

    bool HandOn()
    {
        filling_->sound = std::move(sound_);
        sound_ = {};
        filling_->index = handed_on_++;
        if (shared_bytes_ != 0) {
            waiting_.push_back(std::move(filling_));
            return file_.Ok();
        }
        if (pacing_.wait_for_room) {
            return pipeline_->Push(std::move(filling_));
        }
        // Held until there is room: the frames meanwhile are dropped.
        held_ = std::move(filling_);
        pipeline_->TryPush(held_);
        return file_.Ok();
    }

    // Watched, a full stretch that found no room goes on at the end, after
    // a wait.
    void PushHeld()
    {
        if (held_) {
            pipeline_->Push(std::move(held_));
        }
    }

    void Finish(uint64_t show_us)
    {
        RenderSound(show_us);
        const uint64_t ms = std::max(show_us / 1000, last_ms_);
        if (pending_ && file_.Ok()) {
            if (!timed_) {
                Start(pacing_.constant_rate && ms > pending_ms_ ? static_cast<int>(ms - pending_ms_)
                                                                : 0);
            }
            if (timed_) {
                PushHeld();
                // Stopped by a signal, the headless run leaves out what no
                // worker has begun: the stretch being filled among them.
                const bool stopped = pacing_.drop_on_signal && PendingSignal() != 0;
                if (!stopped) {
                    Emit(std::max(Index(ms), Index(pending_ms_) + 1));
                    PushHeld();
                    // An encoder kept from stretch to stretch is drained
                    // with the last, which may hold no picture but the
                    // sound after them.
                    if (!filling_ && drawing_.continuous) {
                        filling_ = std::make_unique<Stretch>();
                    }
                    if (filling_) {
                        filling_->last = true;
                        HandOn();
                        PushHeld();
                    }
                }
            }
        }
        if (shared_bytes_ != 0 && timed_ && !pipeline_) {
            ShareOut();
        }
        if (pipeline_) {
            pipeline_->Finish(pacing_.drop_on_signal, [this] { ShowProgress(); });
        }
    }

    // The speaker's samples up to the instant show_us, as the WAV capture
    // renders them from the start of the run; the video's sound begins with
    // the millisecond of the first frame.
    void RenderSound(uint64_t show_us)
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
                sound_.push_back(ToPcm16(block_[i], 1.0f));
            }
        }
    }

    uint64_t DoneUs() const { return pending_ ? (last_ms_ - origin_ms_) * 1000 : 0; }

    // The frames and show time in the file: with encoders side by side, the
    // show runs ahead of it.
    uint64_t FramesWritten() const
    {
        if (shared_bytes_ != 0 && !pipeline_) {
            return 0;
        }
        if (!pipeline_ || frame_ms_ <= 0) {
            return frames_;
        }
        return std::min<uint64_t>(static_cast<uint64_t>(pipeline_->WrittenUntil()) + merged_,
                                  frames_);
    }
    uint64_t WrittenUs() const
    {
        if (shared_bytes_ != 0 && !pipeline_) {
            return 0;
        }
        if (!pipeline_ || frame_ms_ <= 0) {
            return DoneUs();
        }
        return static_cast<uint64_t>(pipeline_->WrittenUntil()) * static_cast<uint64_t>(frame_ms_) *
               1000;
    }

    void ShowProgress()
    {
        if (!pacing_.progress) {
            return;
        }
        // A show of unknown length, or one that runs longer, is as long as it
        // has run so far.
        const uint64_t total_frames = std::max<uint64_t>(show_frames_, frames_);
        if (total_frames == 0) {
            return;
        }
        const uint64_t total_us =
            frame_ms_ > 0 ? total_frames * static_cast<uint64_t>(frame_ms_) * 1000 : 0;
        std::string size;
        if (max_bytes_ && progress_.Due()) {
            size = SizeReached(FileBytes().value_or(0));
        }
        progress_.Update(static_cast<double>(FramesWritten()) / static_cast<double>(total_frames),
                         WrittenUs(), std::max(total_us, DoneUs()), size);
    }

    // The file's size so far, or what went into a stream; unset if
    // neither can be told.
    std::optional<uint64_t> FileBytes() const
    {
        struct stat status {};
        if (stat(path_.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            return static_cast<uint64_t>(status.st_size);
        }
        if (file_.StreamBytes() != 0) {
            return file_.StreamBytes();
        }
        return std::nullopt;
    }

    // "8.0 MB of 8M at 1080x810", for the progress line and the end's.
    std::string SizeReached(uint64_t bytes) const
    {
        return ByteSizeText(bytes) + " of " + ByteSizeText(*max_bytes_) + " at " +
               std::to_string(drawing_.settings.width) + "x" +
               std::to_string(drawing_.settings.height);
    }

    // Says the size the file reached, and fails the run if it is over the
    // size asked, which the rates worked out should never let it be.
    bool ReportSize() const
    {
        const std::optional<uint64_t> bytes = FileBytes();
        if (!bytes) {
            return true;
        }
        if (*bytes > *max_bytes_) {
            std::fprintf(stderr, "textdemo: %s came to %llu bytes, over the %llu asked\n",
                         path_.c_str(), static_cast<unsigned long long>(*bytes),
                         static_cast<unsigned long long>(*max_bytes_));
            return false;
        }
        std::fprintf(stderr, "textdemo: %s: %s\n", path_.c_str(), SizeReached(*bytes).c_str());
        return true;
    }

    void PrintNotes() const
    {
        if (merged_ != 0) {
            std::fprintf(stderr,
                         "textdemo: video: %llu of %llu frames were left out, each followed "
                         "within the same %s by the next (waits of 0 ms)\n",
                         static_cast<unsigned long long>(merged_),
                         static_cast<unsigned long long>(frames_),
                         frame_ms_ > 0 ? "frame" : "millisecond");
        }
        if (dropped_ != 0) {
            std::fprintf(stderr,
                         "textdemo: video: %llu of %llu frames dropped: the encoder fell behind\n",
                         static_cast<unsigned long long>(dropped_),
                         static_cast<unsigned long long>(offered_));
        }
    }

    const Pacing pacing_;
    const StretchWorkers plan_;
    const bool limited_;
    const uint64_t show_frames_;
    const std::string path_;
    const bool clip_;
    const std::optional<uint64_t> max_bytes_;
    const uint64_t shared_bytes_;
    StretchDrawing drawing_;
    VideoEncoder file_;
    // After the file, which it writes into.
    std::unique_ptr<StretchPipeline> pipeline_;
    std::unique_ptr<Stretch> filling_;
    // Watched: a full stretch that found no room yet.
    std::unique_ptr<Stretch> held_;
    // Shared by complexity: every stretch, until the show ends.
    std::vector<std::unique_ptr<Stretch>> waiting_;
    std::size_t handed_on_ = 0;
    // The pictures the size may choose among, largest first (those the
    // memory allows, or the user's own), and the raster they frame.
    std::vector<Size> steps_;
    Size raster_{};
    // The stream's time base is known.
    bool timed_ = false;
    std::array<uint8_t, kVideoBytes> pending_video_{};
    bool pending_blink_visible_ = true;
    SpeakerSynth synth_;
    std::array<float, kSoundBlock> block_{};
    // The sound since the last stretch was handed on.
    std::vector<int16_t> sound_;
    uint64_t rendered_ = 0;
    uint64_t origin_ms_ = 0;
    uint64_t pending_ms_ = 0;
    uint64_t last_ms_ = 0;
    bool have_origin_ = false;
    bool pending_ = false;
    int frame_ms_ = 0;
    uint64_t frames_ = 0;
    uint64_t merged_ = 0;
    uint64_t offered_ = 0;
    uint64_t dropped_ = 0;
    ProgressLine progress_;
    bool closed_ = false;
    bool ok_ = true;
};

} // namespace

std::unique_ptr<CaptureSink> MakeVideoSink(const PlatformOptions& options, const Font& font)
{
    VideoSettings settings;
    settings.container = ContainerForPath(options.video.path).value_or(VideoContainer::Mp4);
    settings.width = options.video.width;
    settings.height = options.video.height;
    // Checked against the clip's length as the options were read.
    std::string unfit;
    uint64_t shared_bytes = 0;
    std::vector<Size> steps;
    if (const std::optional<SizeBudget> budget =
            PlanVideoSize(options.video, CapturedFrames(options), unfit)) {
        settings.width = budget->width;
        settings.height = budget->height;
        if (options.headless.on) {
            // Headless, the whole show is known before its first stretch is
            // encoded: the size is shared among the stretches by their
            // complexity, each encoder aiming at its share (every one, the
            // file's own included, at a rate: their headers are the same).
            shared_bytes = budget->video_bytes;
            steps.push_back({budget->width, budget->height});
            settings.bits_per_second = budget->average_bits_per_second;
            settings.max_bits_per_second = kPeakOverAverage * budget->average_bits_per_second;
        } else {
            settings.max_bits_per_second = budget->video_bits_per_second;
        }
    } else if (!unfit.empty()) {
        std::fprintf(stderr, "textdemo: --video-max-size: %s\n", unfit.c_str());
        return nullptr;
    }
    const Size raster{kRasterWidth, 25 * font.height};
    SetPicture(settings, {settings.width, settings.height}, raster, options.video.aspect);
    settings.quality = options.video.quality;
    settings.lossless = options.video.lossless;
    settings.live = !options.headless.on;
    const UsableResources usable = ProbeResources();
    // Nor threads for the muxer and one worker: said before the show too,
    // rather than when the first stretch is full.
    if (usable.threads && usable.threads->spare < kLeastVideoThreads) {
        std::fprintf(stderr,
                     "textdemo: cannot start the video's threads (it takes %zu; the limit is %s, "
                     "%zu of them left)\n",
                     kLeastVideoThreads, usable.threads->description.c_str(),
                     usable.threads->spare);
        return nullptr;
    }
    Pacing pacing;
    StretchWorkers plan;
    if (options.headless.on) {
        // Too little memory for even one encoder is said before the show, in
        // one line: x264 would print its own on the failed allocation.
        const uint64_t least =
            LeastVideoBytes(settings, usable.memory && usable.memory->address_space);
        if (usable.memory && usable.memory->headroom_bytes < least) {
            std::fprintf(stderr,
                         "textdemo: not enough memory for the video at %dx%d (it takes about %llu "
                         "MB; the limit is %s)\n",
                         settings.width, settings.height,
                         static_cast<unsigned long long>(least >> 20),
                         usable.memory->description.c_str());
            return nullptr;
        }
        if (shared_bytes != 0 && !options.video.size_given) {
            // The clip's complexity may choose a larger picture than its
            // rate did: any the memory allows, the workers planned for the
            // largest.
            steps.clear();
            for (const SizeBudget& step : PictureSteps()) {
                VideoSettings at = settings;
                at.width = step.width;
                at.height = step.height;
                if (!usable.memory ||
                    usable.memory->headroom_bytes >=
                        LeastVideoBytes(at, usable.memory->address_space) ||
                    step.width <= settings.width) {
                    steps.push_back({step.width, step.height});
                }
            }
            SetPicture(settings, steps.front(), raster, options.video.aspect);
        }
        // The encoders make little use of their own threads (VP9 of 3.5
        // cores of 15, x264 of 5); on the headless clock the show can run
        // ahead, so stretches of it are encoded side by side.
        const uint64_t picture_bytes = FramedPicture::RendererBytes(
            raster, {settings.width, settings.height}, options.video.aspect, options.picture.crt);
        plan = PlanStretchWorkers(settings, usable, MachineBytes(), picture_bytes);
    } else {
        // Watched, one encoder has the cores the process may use, and keeps
        // pace with the real clock.
        pacing = Pacing{false, false, false, false};
        plan.workers = 1;
        plan.threads = static_cast<int>(std::min<std::size_t>(usable.cores, 16));
        if (usable.threads) {
            plan.threads = EncoderThreadsWithin(SpareForWorkers(*usable.threads), plan.threads);
        }
    }
    StretchDrawing drawing;
    drawing.font = font;
    drawing.ice = options.picture.ice;
    drawing.aspect = options.video.aspect;
    drawing.crt = options.picture.crt;
    drawing.settings = settings;
    drawing.continuous = !options.headless.on;
    auto sink = std::make_unique<VideoSink>(options.video.path, std::move(drawing), pacing, plan,
                                            usable.memory.has_value(), CapturedFrames(options),
                                            options.show.clip.has_value(), options.video.max_bytes,
                                            shared_bytes, std::move(steps), raster);
    if (!sink->Open()) {
        return nullptr;
    }
    return sink;
}

} // namespace textdemo
