/*
 * Follows a show frame by frame and writes a PNG at each requested one. MakeSnapshotSink checks
 * every path and reserves descriptors before it hands out a sink. FrameDrawn then counts frames
 * and walks the sorted requests, and Write renders the screen through a raster and a framed
 * picture that are built at the first snapshot and reused. A failed write is remembered in ok_ and
 * does not stop the show; Close combines it with whether every request was reached.
 */
#include "platform/snapshot/snapshot_sink.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/output_path.h"
#include "platform/raster/framed_picture.h"
#include "platform/raster/raster.h"
#include "platform/snapshot/png_file.h"

namespace textdemo {

namespace {

inline constexpr int kFileDescriptors = 2;

std::string Describe(const SnapshotRequest& request)
{
    return "--snapshot " + std::to_string(request.frame) + ":" + request.path;
}

// A file that will not open at its frame is better known before the show
// than after it.
bool CanWrite(const SnapshotRequest& request)
{
    std::string problem;
    if (!CheckOutputPath(request.path, OutputWrite::Whole, problem)) {
        std::fprintf(stderr, "textdemo: %s: cannot write the file: %s\n", Describe(request).c_str(),
                     problem.c_str());
        return false;
    }
    return true;
}

class SnapshotSink final : public CaptureSink {
  public:
    SnapshotSink(std::vector<SnapshotRequest> requests, const Font& font, bool ice,
                 PictureAspect aspect, std::optional<CrtShape> crt)
        : requests_(std::move(requests)), font_(font), ice_(ice), aspect_(aspect), crt_(crt)
    {
        // FrameDrawn moves through the list with a single index, which works only in ascending
        // order. Being stable, the sort keeps requests for the same frame as given: frames 5, 2, 5
        // become 2, 5, 5.
        std::stable_sort(
            requests_.begin(), requests_.end(),
            [](const SnapshotRequest& a, const SnapshotRequest& b) { return a.frame < b.frame; });
    }

    bool FrameDrawn(const uint8_t* video, uint64_t show_us) override
    {
        (void)show_us;
        // Counted before the comparison, so the first call is frame 1, the lowest number
        // ParseSnapshotRequest accepts.
        ++frame_;
        // One that fails is said at once; the later ones are still made.
        while (next_ < requests_.size() && requests_[next_].frame == frame_) {
            // The result can be dropped because Write records a failure in ok_. The index advances
            // either way, so a failed request is not tried again.
            Write(requests_[next_], video);
            ++next_;
        }
        return true;
    }

    // The descriptors a snapshot takes at its frame (its folder and its
    // file), kept from the start.
    bool TakeSpares() { return spare_.Take(kFileDescriptors); }

    bool Close(uint64_t show_us) override
    {
        (void)show_us;
        // What is left from next_ on was never reached: with requests for frames 3 and 10 and a
        // show of 7 frames, only the second is reported.
        for (std::size_t i = next_; i < requests_.size(); ++i) {
            std::fprintf(stderr, "textdemo: %s: the show ended at frame %u; nothing written\n",
                         Describe(requests_[i]).c_str(), frame_);
        }
        bool all_made = next_ == requests_.size();
        next_ = requests_.size();
        return all_made && ok_;
    }

  private:
    bool Write(const SnapshotRequest& request, const uint8_t* video)
    {
        // The raster is brought up to date only at the frames asked for: it
        // redraws whatever changed since, so the picture is the same.
        if (!raster_) {
            raster_ = std::make_unique<Raster>(font_, ice_);
        }
        raster_->Update(video, true);
        const Size raster{raster_->Width(), raster_->Height()};
        if (!picture_) {
            // A beam needs rows to be drawn across: the tube's picture is
            // twice the raster's size unless it is a monitor's.
            const bool monitor = aspect_ == PictureAspect::FourThree;
            // FourThree decides the size before the tube does. A 720x400 raster gives 1440x1080
            // for FourThree with or without crt, 1440x800 with crt alone, and 720x400 otherwise.
            const Size frame = monitor ? Size{kMonitorSnapshotWidth, kMonitorSnapshotHeight}
                               : crt_  ? Size{2 * raster.width, 2 * raster.height}
                                       : raster;
            picture_ = std::make_unique<FramedPicture>(raster, frame,
                                                       Rect{0, 0, frame.width, frame.height}, crt_);
        }
        picture_->Redraw(raster_->Pixels());
        const Rect& frame = picture_->Framing().picture;
        const int width = frame.width;
        const int height = frame.height;
        const uint32_t* pixels = picture_->Pixels(raster_->Pixels());
        std::string error;
        // The held descriptors are given up just before WritePng opens its file and taken again
        // straight after for the next request. Still holding them here could leave the write
        // without any when the process is at its limit.
        spare_.Release();
        const bool written = WritePng(request.path, width, height, pixels, error);
        spare_.Take(kFileDescriptors);
        if (!written) {
            std::fprintf(stderr, "textdemo: %s: cannot write the file: %s\n",
                         Describe(request).c_str(), error.c_str());
            ok_ = false;
            return false;
        }
        return true;
    }

    std::vector<SnapshotRequest> requests_;
    Font font_;
    bool ice_;
    PictureAspect aspect_;
    std::optional<CrtShape> crt_;
    std::unique_ptr<Raster> raster_;
    std::unique_ptr<FramedPicture> picture_;
    uint32_t frame_ = 0;
    // The first request not yet handled; those before it have been tried, whether or not they
    // succeeded.
    std::size_t next_ = 0;
    bool ok_ = true;
    SpareDescriptors spare_;
};

} // namespace

std::optional<SnapshotRequest> ParseSnapshotRequest(std::string_view argument)
{
    // The first colon splits the argument, so the file name may contain more: 12:a:b.png means
    // frame 12 and the file a:b.png.
    std::size_t colon = argument.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == argument.size()) {
        return std::nullopt;
    }
    std::string_view number = argument.substr(0, colon);
    uint32_t frame = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), frame);
    // Parsing stops at the first character that is not a digit, so the end check is what refuses
    // 12x. A number too large for 32 bits comes back as an error.
    if (error != std::errc{} || end != number.data() + number.size() || frame == 0) {
        return std::nullopt;
    }
    return SnapshotRequest{frame, std::string(argument.substr(colon + 1))};
}

std::unique_ptr<CaptureSink> MakeSnapshotSink(std::vector<SnapshotRequest> requests,
                                              const Font& font, bool ice, PictureAspect aspect,
                                              std::optional<CrtShape> crt)
{
    for (const SnapshotRequest& request : requests) {
        if (!CanWrite(request)) {
            return nullptr;
        }
    }
    // Built now because the requests are moved into the sink on the next line, while the message
    // below still needs the text. The list must not be empty, as front() requires an element.
    const std::string first = Describe(requests.front());
    auto sink = std::make_unique<SnapshotSink>(std::move(requests), font, ice, aspect, crt);
    if (!sink->TakeSpares()) {
        std::fprintf(stderr, "textdemo: %s: cannot write the file: %s\n", first.c_str(),
                     std::strerror(errno));
        return nullptr;
    }
    return sink;
}

} // namespace textdemo
