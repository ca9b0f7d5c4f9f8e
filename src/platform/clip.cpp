/*
 * Reads the text of a clip into a range of frames, and limits captures and tone listeners to that
 * range. ParseClip gives a first and a last frame, both counted from 1 and both inside the clip.
 * ClipWindow counts frames as they are drawn and notes when the range begins and ends; the
 * wrappers read a shared window and pass calls on with times converted by ClipUs. The window has
 * to hear of a frame before the wrappers do, because they judge each call by where the window
 * stands.
 */
#include "platform/clip.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "platform/command_line.h"

namespace textdemo {

namespace {

// Digits, after at most one plus sign, as a count that stops at the
// largest there is rather than wrapping.
std::optional<uint64_t> FrameNumber(std::string_view text)
{
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // Nothing left is no number: "7-" has no last frame, rather than a last frame of 0.
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<uint64_t>(c - '0');
        // The division tests for overflow before the multiplication could wrap. Once at
        // UINT64_MAX, the value stays there for the digits that follow.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<FrameClip> ParseClip(const std::string& text, std::span<const uint32_t> scene_frames,
                                   std::span<const std::string> scene_names, uint32_t show_frames,
                                   std::string& problem)
{
    const std::string quoted = "'" + text + "'";
    FrameClip clip;
    if (text.starts_with("scene:")) {
        const std::string scene = text.substr(6);
        // A number counts the scenes from 1; anything else is a name.
        std::size_t index = scene_frames.size();
        // "scene:0" is outside the range, so it is looked up as a name. A number above the count
        // of scenes leaves the index at the end, which is refused below without a search by name.
        if (const std::optional<int64_t> number = ReadWholeNumber(scene, 1, INT64_MAX)) {
            if (static_cast<uint64_t>(*number) <= scene_frames.size()) {
                index = static_cast<std::size_t>(*number - 1);
            }
        } else {
            // A name's place in its list is its scene's index in the lengths, so both lists must
            // have the same order and size. A name not found gives the list's size.
            index = static_cast<std::size_t>(
                std::find(scene_names.begin(), scene_names.end(), scene) - scene_names.begin());
        }
        if (index >= scene_frames.size()) {
            problem = quoted + " is not a scene of the show: they are 1 to " +
                      std::to_string(scene_frames.size());
            for (std::size_t k = 0; k < scene_names.size(); ++k) {
                problem += (k == 0 ? ", or by name " : ", ") + scene_names[k];
            }
            return std::nullopt;
        }
        // With lengths 100, 50 and 70, scene 2 starts at 1 + 100 = 101 and ends at 101 + 50 - 1 =
        // 150.
        clip.first = std::accumulate(scene_frames.begin(), scene_frames.begin() + index, 1U);
        clip.last = clip.first + scene_frames[index] - 1;
        return clip;
    }
    // A sign in front of a number is taken as in every other number of the
    // command line (scene:+3 too); one too large for any show is past its
    // end, not another form.
    const std::size_t dash = text.find('-');
    const std::optional<uint64_t> first =
        dash == std::string::npos ? std::nullopt : FrameNumber(text.substr(0, dash));
    const std::optional<uint64_t> last =
        dash == std::string::npos ? std::nullopt : FrameNumber(text.substr(dash + 1));
    if (!first || !last || *first == 0 || *last == 0) {
        problem = quoted + " is not FIRST-LAST (frames counted from 1), scene:N or scene:NAME";
        return std::nullopt;
    }
    if (*last < *first) {
        problem = quoted + " ends before it begins";
        return std::nullopt;
    }
    // With the show's length unknown, the limit is still what 32 bits hold, so the casts below
    // lose nothing: the first frame is no greater than the last.
    const uint64_t end = show_frames != 0 ? show_frames : UINT32_MAX;
    if (*last > end) {
        problem = quoted + " reaches past the show's last frame, " + std::to_string(end);
        return std::nullopt;
    }
    clip.first = static_cast<uint32_t>(*first);
    clip.last = static_cast<uint32_t>(*last);
    return clip;
}

uint32_t CapturedFrames(const PlatformOptions& options)
{
    return options.show.clip ? options.show.clip->last - options.show.clip->first + 1
                             : options.show.show_frames;
}

void ClipWindow::FrameDrawn(uint64_t show_us)
{
    // Counted before the comparisons, so the first call is frame 1. For a clip of 3 to 5, the
    // third call sets the start and the sixth the end.
    ++frame_;
    frame_us_ = show_us;
    if (frame_ == clip_.first) {
        start_us_ = show_us;
    }
    if (frame_ == clip_.last + 1) {
        end_us_ = show_us;
    }
}

void ClipWindow::EndAt(uint64_t show_us)
{
    // A clip that has already ended keeps its end; a later call cannot stretch it.
    if (!Ended()) {
        cut_ = true;
        end_us_ = show_us;
    }
}

uint64_t ClipWindow::ClipUs(uint64_t show_us) const
{
    if (!Started()) {
        return 0;
    }
    if (Ended()) {
        show_us = std::min(show_us, end_us_);
    }
    // The maximum keeps the unsigned subtraction from wrapping for an instant before the start.
    // With a start at 2000000 and an end at 5000000, 3500000 becomes 1500000 and 9000000 becomes
    // 3000000.
    return std::max(show_us, start_us_) - start_us_;
}

namespace {

class ClippedCapture final : public CaptureSink {
  public:
    ClippedCapture(std::unique_ptr<CaptureSink> inner, std::shared_ptr<const ClipWindow> window)
        : inner_(std::move(inner)), window_(std::move(window))
    {
    }

    bool FrameDrawn(const uint8_t* video, uint64_t show_us) override
    {
        // A frame outside the clip is no lost output, so it answers true; false would end the
        // program.
        if (!window_->InClip()) {
            return true;
        }
        Begin();
        return inner_->FrameDrawn(video, window_->ClipUs(show_us));
    }

    bool FrameEnded(uint16_t tone_hz, uint64_t show_us) override
    {
        return !window_->InClip() || inner_->FrameEnded(tone_hz, window_->ClipUs(show_us));
    }

    void SceneStarted(uint64_t show_us) override
    {
        // Said of the frame drawn next, which is in the clip unless its last
        // has been drawn.
        if (window_->Frame() < window_->Frames().last) {
            // With a clip of 101 to 150, a scene announced after frame 149 is passed on, and one
            // announced after frame 150 is not.
            inner_->SceneStarted(window_->ClipUs(show_us));
        }
    }

    void ToneChanged(uint16_t tone_hz, uint64_t show_us) override
    {
        // Before the clip only the latest tone matters, so it is kept here and not passed on.
        if (!window_->Started()) {
            tone_hz_ = tone_hz;
            return;
        }
        if (!window_->Ended()) {
            Begin();
            inner_->ToneChanged(tone_hz, window_->ClipUs(show_us));
        }
    }

    bool Close(uint64_t show_us) override { return inner_->Close(window_->ClipUs(show_us)); }
    std::string UnfinishedNote() const override { return inner_->UnfinishedNote(); }

  private:
    // Passes on the tone already sounding, once and at time 0, ahead of the clip's first frame or
    // tone change. tone_hz_ no longer changes after the start.
    void Begin()
    {
        if (!begun_) {
            begun_ = true;
            inner_->ToneChanged(tone_hz_, 0);
        }
    }

    std::unique_ptr<CaptureSink> inner_;
    std::shared_ptr<const ClipWindow> window_;
    uint16_t tone_hz_ = 0;
    bool begun_ = false;
};

class ClippedToneSink final : public ToneSink {
  public:
    ClippedToneSink(std::unique_ptr<ToneSink> inner, std::shared_ptr<const ClipWindow> window)
        : inner_(std::move(inner)), window_(std::move(window))
    {
    }

    void SetTone(uint16_t frequency_hz, uint64_t elapsed_us) override
    {
        if (!window_->Started()) {
            tone_hz_ = frequency_hz;
            return;
        }
        if (!window_->Ended()) {
            Begin();
            inner_->SetTone(frequency_hz, window_->ClipUs(elapsed_us));
        }
    }

    bool FrameDrawn() override { return !window_->InClip() || inner_->FrameDrawn(); }

    bool Ok() const override { return inner_->Ok(); }

    bool Close(uint64_t elapsed_us) override
    {
        // A tone held through the whole clip brings no SetTone inside it, so the listener would
        // close without having heard it. A clip that never started passes no tone on.
        if (window_->Started()) {
            Begin();
        }
        return inner_->Close(window_->ClipUs(elapsed_us));
    }

  private:
    void Begin()
    {
        if (!begun_) {
            begun_ = true;
            inner_->SetTone(tone_hz_, 0);
        }
    }

    std::unique_ptr<ToneSink> inner_;
    std::shared_ptr<const ClipWindow> window_;
    uint16_t tone_hz_ = 0;
    bool begun_ = false;
};

} // namespace

std::unique_ptr<CaptureSink> ClipCapture(std::unique_ptr<CaptureSink> inner,
                                         std::shared_ptr<const ClipWindow> window)
{
    return std::make_unique<ClippedCapture>(std::move(inner), std::move(window));
}

std::unique_ptr<ToneSink> ClipToneSink(std::unique_ptr<ToneSink> inner,
                                       std::shared_ptr<const ClipWindow> window)
{
    return std::make_unique<ClippedToneSink>(std::move(inner), std::move(window));
}

} // namespace textdemo
