#pragma once

// What a page of recorded frames replays (the tests' pattern pages; the
// program's own page computes its frames with the engine), packed into one
// byte stream: the frames as the cells that changed since the one before, the
// times they were shown, the speaker's tone changes and where each scene
// begins. The page's script reads the same layout.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace textdemo {

// "TDW1", then unsigned LEB128 numbers:
//   frames, tone changes, the first frame's time on the show's clock (us),
//   the end of the show (us after the first frame);
//   per frame: us since the frame before (0 for the first);
//   per tone change: us since the change before (from the first frame),
//     then the tone in Hz (0: silent);
//   the length of the run table and the number of changed cells;
//   the run table: per frame, its runs, then per run the cells skipped since
//     the end of the run before and the run's length;
//   the changed cells' characters, then their attributes, in run order.
// Characters and attributes are kept apart because each compresses far
// better among its own kind.
inline constexpr char kPageStreamMagic[4] = {'T', 'D', 'W', '1'};

struct SceneStart {
    uint32_t scene;   // counted from 1
    uint32_t frame;   // its first, counted from 1
    uint64_t show_us; // after the first frame
};

class PageRecording {
  public:
    void SceneStarted();
    void Frame(const uint8_t* video, uint64_t show_us);
    void Tone(uint16_t tone_hz, uint64_t show_us);

    uint32_t Frames() const { return frames_; }
    // The scenes that showed at least one frame. A scene that ended before its
    // first frame (a key was pressed, or the recording starts in a later one)
    // has none.
    std::vector<SceneStart> Scenes() const;
    // The stream described above, with the show ending at end_us.
    std::vector<uint8_t> Stream(uint64_t end_us) const;

  private:
    uint32_t frames_ = 0;
    std::vector<uint64_t> frame_us_;
    std::vector<uint8_t> previous_ = std::vector<uint8_t>(4000, 0);
    std::vector<uint8_t> runs_;
    std::vector<uint8_t> characters_;
    std::vector<uint8_t> attributes_;
    // Tone changes on the show's clock; before the first frame only the tone
    // that sounds when it is shown matters.
    struct ToneChange {
        uint64_t show_us;
        uint16_t tone_hz;
    };
    std::vector<ToneChange> tones_;
    uint16_t tone_hz_ = 0;
    uint16_t first_tone_hz_ = 0;
    std::vector<uint32_t> scene_frames_; // the frame each scene starts at, from 0
};

void AppendVarint(std::vector<uint8_t>& out, uint64_t value);

// zlib's format (what the browser's DecompressionStream calls "deflate"), at
// zlib's default level: on a whole show within 5 % of the best size and six
// times as fast. Unset if zlib fails.
std::optional<std::vector<uint8_t>> Deflate(std::span<const uint8_t> bytes);

std::string Base64(std::span<const uint8_t> bytes);

} // namespace textdemo
