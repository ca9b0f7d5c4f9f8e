#include "platform/video/gif_sink.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "platform/clip.h"
#include "platform/raster/raster.h"
#include "platform/resources.h"
#include "platform/signals.h"
#include "platform/video/gif_fit.h"
#include "platform/video/gif_timeline.h"
#include "platform/video/gif_writer.h"
#include "platform/video/progress.h"
#include "platform/video/size_budget.h"

namespace textdemo {

namespace {

inline constexpr uint64_t kUsPerCs = 10'000;
// What is left of the grace for finishing (once a signal came again while
// the run finished) when a GIF still being fitted is given up, its name
// left as it was, or one being written is ended where it stands, whole and
// saying what it holds, rather than be cut short by the watchdog.
inline constexpr std::chrono::milliseconds kLastOfTheGrace{1500};

bool GraceNearlyOver()
{
    const std::optional<std::chrono::milliseconds> grace = FinishingGraceLeft();
    return grace && *grace <= kLastOfTheGrace;
}

std::string Clock(uint64_t cs)
{
    const uint64_t seconds = cs / 100;
    char text[48];
    std::snprintf(
        text, sizeof text, "%llu:%02llu.%02llu", static_cast<unsigned long long>(seconds / 60),
        static_cast<unsigned long long>(seconds % 60), static_cast<unsigned long long>(cs % 100));
    return text;
}

// "0:11": whole seconds, as the size's refusals say a clip's length.
std::string Length(uint64_t cs)
{
    const uint64_t seconds = cs / 100;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

// Two ways to one file. Without a size, each frame goes into the file as it
// is drawn. With one, the frames are held (their cells, a few kilobytes
// each) and the GIF is made at the end at the best step that fits, into
// the file only then: one that fits at no step leaves the name as it was.
class GifSink final : public CaptureSink {
  public:
    GifSink(const PlatformOptions& options, const Font& font, Size frame)
        : drawing_{font, options.picture.ice, options.video.aspect}, frame_(frame),
          fixed_(options.video.size_given ? std::optional<Size>(frame) : std::nullopt),
          max_bytes_(options.video.max_bytes), max_size_text_(options.video.max_size_text),
          headless_(options.headless.on), show_frames_(CapturedFrames(options)),
          path_(options.video.path), clip_(options.show.clip.has_value())
    {
        if (!max_bytes_) {
            timeline_.emplace(drawing_.font, drawing_.ice, frame_, drawing_.aspect);
        }
    }

    bool Open()
    {
        const bool opened = file_.Open(path_, [this](uint64_t records) { return Holds(records); });
        if (!opened) {
            return false;
        }
        // Held to fit a size, the header waits for the frame's size to be
        // chosen.
        return !timeline_ || WriteHeader();
    }

    bool FrameDrawn(const uint8_t* video, uint64_t show_us) override
    {
        if (!file_.Ok() || out_of_memory_) {
            return false;
        }
        try {
            if (!Frame(video, show_us)) {
                return false;
            }
        } catch (const std::bad_alloc&) {
            return FailOutOfMemory();
        }
        ShowProgress();
        return true;
    }

    std::string UnfinishedNote() const override
    {
        if (!max_bytes_) {
            return {};
        }
        return "textdemo: " + path_ +
               " was not finished: the run was ended first, while it was made to fit " +
               ByteSizeText(*max_bytes_) + " (it holds what was written by then, if anything)";
    }

    bool Close(uint64_t show_us) override
    {
        if (closed_) {
            return ok_;
        }
        closed_ = true;
        if (!started_) {
            if (file_.Close() && !out_of_memory_) {
                ReportNoFrame(path_, file_.IsStream(), clip_);
            }
            ok_ = false;
            return ok_;
        }
        if (!timeline_) {
            return CloseFitted(show_us);
        }
        try {
            if (file_.Ok() && !out_of_memory_) {
                timeline_->Finish(Cs(show_us), Writer());
            }
        } catch (const std::bad_alloc&) {
            FailOutOfMemory();
        }
        return Finish();
    }

  private:
    // What the first `records` records of the file hold: "the first 0:07.98
    // of the show in 399 frames".
    std::string Holds(uint64_t records) const
    {
        // The header is the first record, each frame one after it, and the
        // trailer, once written, the last.
        const uint64_t frames = std::min<uint64_t>(records == 0 ? 0 : records - 1, ends_cs_.size());
        const uint64_t cs = frames == 0 ? 0 : ends_cs_[frames - 1];
        return "the first " + Clock(cs) + " of the show in " + std::to_string(frames) +
               (frames == 1 ? " frame" : " frames");
    }

    uint64_t Cs(uint64_t show_us) const
    {
        return show_us > origin_us_ ? (show_us - origin_us_) / kUsPerCs : 0;
    }

    bool WriteHeader()
    {
        const std::vector<uint8_t> header = timeline_->Header();
        header_bytes_ = header.size();
        written_bytes_ = header.size();
        file_.Write(header.data(), header.size());
        return file_.Ok();
    }

    bool Frame(const uint8_t* video, uint64_t show_us)
    {
        if (!started_) {
            if (timeline_ && !file_.Place()) {
                return false;
            }
            origin_us_ = show_us;
            started_ = true;
        }
        ++shown_frames_;
        last_us_ = show_us;
        if (!timeline_) {
            held_.Add(video, BlinkVisible(show_us), show_us);
            return true;
        }
        return timeline_->Frame(video, BlinkVisible(show_us), Cs(show_us), Writer());
    }

    // Each record into the file, and what it takes there for a failed
    // write's message and the trailer after it.
    GifTimeline::Out Writer()
    {
        return [this](const std::vector<uint8_t>& record, uint64_t end_cs) {
            // Never past the size asked: the fitting measured this very
            // file, so this holds unless that measure was wrong.
            if (max_bytes_ && written_bytes_ + record.size() + 1 > *max_bytes_) {
                std::fprintf(stderr, "textdemo: %s would come to more than the %llu bytes asked\n",
                             path_.c_str(), static_cast<unsigned long long>(*max_bytes_));
                errno = EFBIG;
                file_.FailWrite();
                return false;
            }
            written_bytes_ += record.size();
            ends_cs_.push_back(end_cs);
            record_ends_.push_back(EndOfRecord(record_ends_.size() + 1) + record.size());
            if (!file_.Write(record.data(), record.size()) || !file_.Flush()) {
                return false;
            }
            if (writing_) {
                ShowWriting(end_cs);
                cut_short_ = GraceNearlyOver();
                return !cut_short_;
            }
            return true;
        };
    }

    // The trailer, and what was kept after a failed write made whole.
    bool Finish()
    {
        if (file_.Ok()) {
            file_.Write(&kGifTrailer, 1);
            written_bytes_ += 1;
            file_.FlushAll();
        }
        // After a failed write the file was cut back to its last whole frame:
        // the trailer goes after it, so that what was kept reads as a GIF.
        if (!file_.Ok() && !file_.IsStream() && file_.Records() > 0 &&
            file_.Records() <= ends_cs_.size() + 1) {
            file_.Overwrite(EndOfRecord(file_.Records()), &kGifTrailer, 1);
        }
        ok_ = file_.Close() && !out_of_memory_;
        progress_.Clear();
        if (ok_ && step_) {
            std::fprintf(stderr, "textdemo: %s: %s\n", path_.c_str(), SizeReached().c_str());
        }
        if (ok_ && cut_short_) {
            std::fprintf(stderr, "textdemo: %s holds %s: the run was ended before it was whole\n",
                         path_.c_str(), Holds(ends_cs_.size() + 1).c_str());
        }
        if (ok_) {
            PrintHeld(path_, shown_frames_, show_frames_,
                      (ends_cs_.empty() ? 0 : ends_cs_.back()) * kUsPerCs, clip_);
        }
        return ok_;
    }

    // Fits the frames held to the size, then writes them at the step chosen.
    bool CloseFitted(uint64_t show_us)
    {
        const uint64_t end_us = std::max(show_us, last_us_);
        const std::vector<GifStep> steps = GifSteps(fixed_);
        GifFit fit;
        try {
            fit = FitGif(
                held_, drawing_, steps, *max_bytes_, end_us, TrialThreads(steps.size()),
                [this](const GifStep& step, double fraction) { ShowFitting(step, fraction); },
                [] { return GraceNearlyOver(); });
        } catch (const std::bad_alloc&) {
            fit.cancelled = true;
            fit.out_of_memory = true;
        }
        progress_.Clear();
        if (fit.cancelled) {
            if (fit.out_of_memory) {
                FailOutOfMemory();
            } else {
                std::fprintf(stderr, "textdemo: %s: not written: the run was ended first\n",
                             path_.c_str());
            }
            file_.Close();
            ok_ = false;
            return ok_;
        }
        if (!fit.step) {
            std::fprintf(stderr,
                         "textdemo: --video-max-size: %s cannot hold the %s of this GIF, even at "
                         "%s: it takes at least %s (%s is not written)\n",
                         max_size_text_.c_str(), Length(Cs(end_us)).c_str(),
                         GifStepText(steps.back(), held_.FrameUs()).c_str(),
                         ByteSizeText(fit.bytes, true).c_str(), path_.c_str());
            file_.Close();
            ok_ = false;
            return ok_;
        }
        step_ = fit.step;
        writing_ = true;
        total_cs_ = Cs(end_us);
        try {
            timeline_.emplace(drawing_.font, drawing_.ice, step_->frame, drawing_.aspect);
            if (WriteHeader() && file_.Place()) {
                held_.Replay(*timeline_, step_->every, end_us, Writer());
            }
        } catch (const std::bad_alloc&) {
            FailOutOfMemory();
        }
        return Finish();
    }

    // Trials side by side, as many as the process may run.
    static std::size_t TrialThreads(std::size_t steps)
    {
        const UsableResources usable = ProbeResources();
        std::size_t threads = std::min(usable.cores, steps);
        if (usable.threads) {
            threads = std::min(threads, usable.threads->spare);
        }
        return std::max<std::size_t>(threads, 1);
    }

    // "6.9 MB of 8.0 MB at 720x540, 25 pictures a second".
    std::string SizeReached() const
    {
        return ByteSizeText(written_bytes_) + " of " + ByteSizeText(*max_bytes_) + " at " +
               GifStepText(*step_, held_.FrameUs());
    }

    bool FailOutOfMemory()
    {
        if (!out_of_memory_) {
            std::fprintf(stderr, "textdemo: not enough memory for the video %s\n", path_.c_str());
        }
        out_of_memory_ = true;
        return false;
    }

    // The show's frames going in; the time is that of the last picture made
    // (held: of the last frame).
    void ShowProgress()
    {
        if (!headless_) {
            return;
        }
        // A show of unknown length, or one that runs longer, is as long as it
        // has run so far.
        const uint64_t total_frames = std::max<uint64_t>(show_frames_, shown_frames_);
        if (total_frames == 0 || shown_frames_ == 0) {
            return;
        }
        const uint64_t done_us =
            timeline_ ? timeline_->WrittenCs() * kUsPerCs : last_us_ - origin_us_;
        progress_.Update(static_cast<double>(shown_frames_) / static_cast<double>(total_frames),
                         done_us, done_us * total_frames / shown_frames_,
                         timeline_ ? std::string() : "held to fit in " + ByteSizeText(*max_bytes_));
    }

    void ShowFitting(const GifStep& step, double fraction)
    {
        const uint64_t total_us = (last_us_ - origin_us_);
        progress_.Update(fraction, static_cast<uint64_t>(fraction * static_cast<double>(total_us)),
                         total_us,
                         "fitting in " + ByteSizeText(*max_bytes_) + ": trying " +
                             GifStepText(step, held_.FrameUs()));
    }

    void ShowWriting(uint64_t end_cs)
    {
        if (!progress_.Due() || total_cs_ == 0) {
            return;
        }
        progress_.Update(static_cast<double>(end_cs) / static_cast<double>(total_cs_),
                         end_cs * kUsPerCs, total_cs_ * kUsPerCs, SizeReached());
    }

    // Where the first `records` records end: the header's, then each frame's.
    uint64_t EndOfRecord(uint64_t records) const
    {
        if (records <= 1) {
            return header_bytes_;
        }
        return record_ends_[records - 2];
    }

    const GifDrawing drawing_;
    const Size frame_;
    const std::optional<Size> fixed_;
    const std::optional<uint64_t> max_bytes_;
    const std::string max_size_text_;
    const bool headless_;
    const uint64_t show_frames_;
    const std::string path_;
    const bool clip_;
    // Unset while frames are held to fit a size.
    std::optional<GifTimeline> timeline_;
    HeldFrames held_;
    std::optional<GifStep> step_;
    CaptureFile file_;
    ProgressLine progress_;
    // Per frame written: the show's time at its end, and where it ends in
    // the file.
    std::vector<uint64_t> ends_cs_;
    std::vector<uint64_t> record_ends_;
    uint64_t header_bytes_ = 0;
    uint64_t written_bytes_ = 0;
    uint64_t origin_us_ = 0;
    uint64_t last_us_ = 0;
    uint64_t total_cs_ = 0;
    uint64_t shown_frames_ = 0;
    bool started_ = false;
    bool writing_ = false;
    bool cut_short_ = false;
    bool closed_ = false;
    bool ok_ = true;
    bool out_of_memory_ = false;
};

} // namespace

bool IsGifPath(const std::string& path)
{
    if (path.size() < 4) {
        return false;
    }
    std::string ending = path.substr(path.size() - 4);
    for (char& c : ending) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ending == ".gif";
}

std::unique_ptr<CaptureSink> MakeGifSink(const PlatformOptions& options, const Font& font)
{
    const Size frame = options.video.size_given ? Size{options.video.width, options.video.height}
                                                : kGifDefaultSize;
    auto sink = std::make_unique<GifSink>(options, font, frame);
    if (!sink->Open()) {
        return nullptr;
    }
    return sink;
}

} // namespace textdemo
