/*
 * Turns text screens, tones and scene starts into the compact byte stream that the page replays.
 * Frame compares each screen with the last and appends only the changed cells, while SceneStarted
 * and Tone note their place by frame count and clock. Stream joins these tables behind a header
 * without changing the recording; Deflate and Base64 then make the result small and fit for text.
 * Calls must come in show order, because scenes and tones are tied to the frames recorded so far.
 */
#include "platform/web/page_stream.h"

#include <algorithm>

#include <zlib.h>

#include "platform/platform.h"

namespace textdemo {

namespace {

inline constexpr int kCells = kColumns * kRows;

bool SameCell(const uint8_t* a, const uint8_t* b, int cell)
{
    return a[2 * cell] == b[2 * cell] && a[2 * cell + 1] == b[2 * cell + 1];
}

} // namespace

// Seven bits a byte, lowest first, the top bit set on every byte but the last: 300 becomes 0xAC,
// 0x02. Zero still takes one byte, and the largest 64-bit value ten.
void AppendVarint(std::vector<uint8_t>& out, uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

void PageRecording::SceneStarted()
{
    scene_frames_.push_back(frames_);
}

void PageRecording::Frame(const uint8_t* video, uint64_t show_us)
{
    if (frames_ == 0) {
        first_tone_hz_ = tone_hz_;
    }
    // The show's clock never runs back; a frame shown at the same moment as
    // the one before is kept, it only shows for no time.
    show_us = std::max(show_us, frame_us_.empty() ? show_us : frame_us_.back());
    // Times that never fall keep the unsigned differences in Stream from wrapping.
    frame_us_.push_back(show_us);
    ++frames_;

    // Held aside because the run count goes before the runs and is known only after the scan.
    std::vector<uint8_t> frame_runs;
    uint64_t run_count = 0;
    int run_end = 0;
    for (int cell = 0; cell < kCells;) {
        // The first frame is compared with a screen of zero bytes, so a reader has to start from
        // the same.
        if (SameCell(video, previous_.data(), cell)) {
            ++cell;
            continue;
        }
        const int start = cell;
        while (cell < kCells && !SameCell(video, previous_.data(), cell)) {
            characters_.push_back(video[2 * cell]);
            attributes_.push_back(video[2 * cell + 1]);
            ++cell;
        }
        // Changed cells 3 to 5 and 10 give the pairs 3, 3 and 4, 1, behind a count of 2; an
        // unchanged frame is a lone 0.
        AppendVarint(frame_runs, static_cast<uint64_t>(start - run_end));
        AppendVarint(frame_runs, static_cast<uint64_t>(cell - start));
        run_end = cell;
        ++run_count;
    }
    AppendVarint(runs_, run_count);
    runs_.insert(runs_.end(), frame_runs.begin(), frame_runs.end());
    std::copy(video, video + kVideoBytes, previous_.begin());
}

void PageRecording::Tone(uint16_t tone_hz, uint64_t show_us)
{
    // The speaker is told its tone on every tick; only changes are heard.
    if (tone_hz == tone_hz_) {
        return;
    }
    tone_hz_ = tone_hz;
    if (frames_ > 0) {
        tones_.push_back({std::max(show_us, frame_us_.front()), tone_hz});
    }
}

std::vector<SceneStart> PageRecording::Scenes() const
{
    std::vector<SceneStart> scenes;
    for (std::size_t i = 0; i < scene_frames_.size(); ++i) {
        const uint32_t frame = scene_frames_[i];
        // A scene that gave way to the next before a frame of its own was
        // recorded (a key, or a clip that starts later) shows none.
        const bool has_frames =
            i + 1 == scene_frames_.size() ? frame < frames_ : frame < scene_frames_[i + 1];
        // With starts 0, 5, 5 and 9 frames, scene 2 is left out (5 < 5 fails) and scene 3 keeps
        // its number, starting at frame 6.
        if (has_frames) {
            scenes.push_back(
                {static_cast<uint32_t>(i + 1), frame + 1, frame_us_[frame] - frame_us_.front()});
        }
    }
    return scenes;
}

std::vector<uint8_t> PageRecording::Stream(uint64_t end_us) const
{
    const uint64_t first_us = frame_us_.empty() ? end_us : frame_us_.front();
    const uint64_t last_us = frame_us_.empty() ? end_us : frame_us_.back();
    std::vector<ToneChange> tones;
    if (first_tone_hz_ != 0 && frames_ > 0) {
        tones.push_back({first_us, first_tone_hz_});
    }
    tones.insert(tones.end(), tones_.begin(), tones_.end());

    std::vector<uint8_t> out(std::begin(kPageStreamMagic), std::end(kPageStreamMagic));
    AppendVarint(out, frames_);
    AppendVarint(out, tones.size());
    AppendVarint(out, first_us);
    AppendVarint(out, std::max(end_us, last_us) - first_us);
    uint64_t before = first_us;
    for (uint64_t us : frame_us_) {
        AppendVarint(out, us - before);
        before = us;
    }
    // Tones are a second series counted from the first frame, not a continuation of the frame
    // times.
    before = first_us;
    for (const ToneChange& tone : tones) {
        AppendVarint(out, tone.show_us - before);
        AppendVarint(out, tone.tone_hz);
        before = tone.show_us;
    }
    AppendVarint(out, runs_.size());
    // One count serves characters and attributes, which Frame appends in pairs.
    AppendVarint(out, characters_.size());
    out.insert(out.end(), runs_.begin(), runs_.end());
    out.insert(out.end(), characters_.begin(), characters_.end());
    out.insert(out.end(), attributes_.begin(), attributes_.end());
    return out;
}

std::optional<std::vector<uint8_t>> Deflate(std::span<const uint8_t> bytes)
{
    // compressBound is zlib's worst case, so the buffer cannot be too small; compress2 then puts
    // the real length into size.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

std::string Base64(std::span<const uint8_t> bytes)
{
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        out.push_back(kDigits[group >> 18]);
        out.push_back(kDigits[(group >> 12) & 63]);
        out.push_back(kDigits[(group >> 6) & 63]);
        out.push_back(kDigits[group & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // One byte left over gives two digits and two '=' (0x4D becomes "TQ=="); two give three digits
    // and one.
    if (rest != 0) {
        uint32_t group = uint32_t{bytes[i]} << 16;
        if (rest == 2) {
            group |= uint32_t{bytes[i + 1]} << 8;
        }
        out.push_back(kDigits[group >> 18]);
        out.push_back(kDigits[(group >> 12) & 63]);
        out.push_back(rest == 2 ? kDigits[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

} // namespace textdemo
