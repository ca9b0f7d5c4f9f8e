#include "platform/video/gif_sink.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/clip.h"
#include "platform/raster/framed_picture.h"
#include "platform/raster/raster.h"
#include "platform/video/gif_writer.h"
#include "platform/video/progress.h"

namespace textdemo {

namespace {

inline constexpr uint64_t kUsPerCs = 10'000;

std::string Clock(uint64_t cs)
{
    const uint64_t seconds = cs / 100;
    char text[48];
    std::snprintf(
        text, sizeof text, "%llu:%02llu.%02llu", static_cast<unsigned long long>(seconds / 60),
        static_cast<unsigned long long>(seconds % 60), static_cast<unsigned long long>(cs % 100));
    return text;
}

class GifSink final : public CaptureSink {
  public:
    GifSink(const PlatformOptions& options, const Font& font, Size frame)
        : raster_(font, options.picture.ice),
          picture_(FramedPicture::Indexed({raster_.Width(), raster_.Height()}, frame,
                                          options.video.aspect)),
          frames_(frame.width, frame.height), frame_(frame), headless_(options.headless.on),
          show_frames_(CapturedFrames(options)), path_(options.video.path),
          clip_(options.show.clip.has_value())
    {
    }

    bool Open()
    {
        const bool opened = file_.Open(path_, [this](uint64_t records) {
            // The header is the first record, each frame one after it.
            const uint64_t frames = records == 0 ? 0 : records - 1;
            const uint64_t cs = frames == 0 ? 0 : ends_cs_[frames - 1];
            return "the first " + Clock(cs) + " of the show in " + std::to_string(frames) +
                   (frames == 1 ? " frame" : " frames");
        });
        if (!opened) {
            return false;
        }
        const VideoFraming& framing = picture_.Framing();
        const std::vector<uint8_t> header = GifHeader(
            frame_.width, frame_.height, framing.sample_aspect_width, framing.sample_aspect_height);
        header_bytes_ = header.size();
        file_.Write(header.data(), header.size());
        return file_.Ok();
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
        try {
            if (pending_ && file_.Ok() && !out_of_memory_) {
                const uint64_t end_cs = std::max(Cs(show_us), pending_cs_);
                // A last picture that would not last a hundredth has nothing to
                // be merged into: it is left out, unless it is the only one.
                if (end_cs > pending_cs_ || ends_cs_.empty()) {
                    Emit(end_cs - pending_cs_);
                }
            }
        } catch (const std::bad_alloc&) {
            FailOutOfMemory();
        }
        if (file_.Ok()) {
            file_.Write(&kGifTrailer, 1);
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
        if (ok_) {
            PrintHeld(path_, shown_frames_, show_frames_, written_cs_ * kUsPerCs, clip_);
        }
        return ok_;
    }

  private:
    uint64_t Cs(uint64_t show_us) const
    {
        return show_us > origin_us_ ? (show_us - origin_us_) / kUsPerCs : 0;
    }

    bool Frame(const uint8_t* video, uint64_t show_us)
    {
        if (!started_) {
            if (!file_.Place()) {
                return false;
            }
            origin_us_ = show_us;
            started_ = true;
        }
        ++shown_frames_;
        const uint64_t cs = Cs(show_us);
        const bool changed = raster_.Update(video, BlinkVisible(show_us));
        if (!pending_) {
            picture_.UpdateIndices(raster_.Indices(), 0, raster_.Height());
            pending_ = true;
            pending_cs_ = cs;
            return true;
        }
        if (!changed) {
            return true;
        }
        // The hundredths are counted on the show's clock from the first
        // frame, so that each frame's delay carries what the one before it
        // left over. A picture that would not last one is replaced by this.
        if (cs > pending_cs_) {
            if (!Emit(cs - pending_cs_)) {
                return false;
            }
            pending_cs_ = cs;
        }
        picture_.UpdateIndices(raster_.Indices(), raster_.ChangedFirstRow(),
                               raster_.ChangedLastRow());
        return true;
    }

    // The pending picture, for delay_cs hundredths.
    bool Emit(uint64_t delay_cs)
    {
        do {
            const auto part = static_cast<uint16_t>(std::min<uint64_t>(delay_cs, kGifMostDelayCs));
            record_.clear();
            frames_.Add(picture_.Indices(), part, record_);
            written_cs_ += part;
            ends_cs_.push_back(written_cs_);
            record_ends_.push_back(EndOfRecord(record_ends_.size() + 1) + record_.size());
            if (!file_.Write(record_.data(), record_.size()) || !file_.Flush()) {
                return false;
            }
            delay_cs -= part;
        } while (delay_cs > 0);
        return true;
    }

    // Where the first `records` records end: the header's, then each frame's.
    uint64_t EndOfRecord(uint64_t records) const
    {
        if (records <= 1) {
            return header_bytes_;
        }
        return record_ends_[records - 2];
    }

    bool FailOutOfMemory()
    {
        if (!out_of_memory_) {
            std::fprintf(stderr, "textdemo: not enough memory for the video %s\n", path_.c_str());
        }
        out_of_memory_ = true;
        return false;
    }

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
        const uint64_t done_us = pending_cs_ * kUsPerCs;
        progress_.Update(static_cast<double>(shown_frames_) / static_cast<double>(total_frames),
                         done_us, done_us * total_frames / shown_frames_);
    }

    Raster raster_;
    FramedPicture picture_;
    GifFrames frames_;
    const Size frame_;
    const bool headless_;
    const uint64_t show_frames_;
    const std::string path_;
    const bool clip_;
    CaptureFile file_;
    ProgressLine progress_;
    std::vector<uint8_t> record_;
    // Per frame written: the show's time at its end, and where it ends in
    // the file.
    std::vector<uint64_t> ends_cs_;
    std::vector<uint64_t> record_ends_;
    uint64_t header_bytes_ = 0;
    uint64_t origin_us_ = 0;
    uint64_t pending_cs_ = 0;
    uint64_t written_cs_ = 0;
    uint64_t shown_frames_ = 0;
    bool started_ = false;
    bool pending_ = false;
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
