/*
 * Feeds frames, tones and scene starts to a PageRecording and checks what comes out. Most tests
 * take the bytes of Stream() through Decode, which rebuilds full screens and absolute times from
 * the stored differences, and compare them with the input. Scene marks are read straight from
 * Scenes(), without the stream. The last two tests check Base64 and Deflate on their own, the
 * latter by inflating the result with zlib.
 */
#include "platform/web/page_stream.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace textdemo {
namespace {

using Video = std::array<uint8_t, 4000>;

// One change of tone, timed from the first frame; 0 Hz is silence. The defaulted comparison lets
// whole lists be checked with EXPECT_EQ.
struct Tone {
    uint64_t us;
    uint16_t hz;
    friend bool operator==(const Tone&, const Tone&) = default;
};

// The stream read back the way the page's script reads it, written
// independently of the encoder.
struct Decoded {
    // The first frame's time on the show's own clock. The other times here count from it, so the
    // first frame is at 0.
    uint64_t first_us = 0;
    uint64_t end_us = 0;
    std::vector<uint64_t> frame_us;
    std::vector<Tone> tones;
    std::vector<Video> frames;
};

// A cursor over bytes it does not own: the vector passed in must outlive the reader.
class Reader {
  public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint64_t Varint()
    {
        uint64_t value = 0;
        // Seven bits per byte, lowest first, and the high bit says that more follow. The bytes
        // 0xAC 0x02 give 44 + (2 << 7) = 300.
        for (int shift = 0;; shift += 7) {
            const uint8_t byte = Byte();
            value |= uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
    }
    uint8_t Byte()
    {
        if (at_ >= bytes_.size()) {
            // Thrown rather than expected, so a truncated stream ends the test here instead of
            // reading past the vector.
            throw std::runtime_error("stream ends early");
        }
        return bytes_[at_++];
    }
    std::size_t At() const { return at_; }
    void Skip(std::size_t count) { at_ += count; }
    std::size_t Size() const { return bytes_.size(); }

  private:
    const std::vector<uint8_t>& bytes_;
    std::size_t at_ = 0;
};

Decoded Decode(const std::vector<uint8_t>& bytes)
{
    Decoded out;
    Reader in(bytes);
    for (char c : kPageStreamMagic) {
        EXPECT_EQ(in.Byte(), static_cast<uint8_t>(c));
    }
    const uint64_t frames = in.Varint();
    const uint64_t tones = in.Varint();
    out.first_us = in.Varint();
    out.end_us = in.Varint();
    // Times are stored as steps from the entry before. The sum starts again at 0 for the tones, so
    // both lists count from the first frame.
    uint64_t us = 0;
    for (uint64_t i = 0; i < frames; ++i) {
        us += in.Varint();
        out.frame_us.push_back(us);
    }
    us = 0;
    for (uint64_t i = 0; i < tones; ++i) {
        us += in.Varint();
        out.tones.push_back({us, static_cast<uint16_t>(in.Varint())});
    }
    const uint64_t run_bytes = in.Varint();
    const uint64_t cells = in.Varint();
    const std::size_t runs_at = in.At();
    // After the two counts come the runs, then one character byte per changed cell, then one
    // attribute byte per changed cell, with nothing behind them.
    EXPECT_EQ(in.Size(), runs_at + run_bytes + 2 * cells) << "stream length";
    std::vector<uint8_t> runs(bytes.begin() + static_cast<long>(runs_at),
                              bytes.begin() + static_cast<long>(runs_at + run_bytes));
    const uint8_t* characters = bytes.data() + runs_at + run_bytes;
    const uint8_t* attributes = characters + cells;
    Reader run_reader(runs);
    // The screen before the first frame is all zero bytes. It is carried from frame to frame,
    // since a frame stores only the cells that its runs cover.
    Video video{};
    std::size_t cell_at = 0;
    for (uint64_t i = 0; i < frames; ++i) {
        uint64_t cell = 0;
        for (uint64_t r = run_reader.Varint(); r > 0; --r) {
            // A run is a gap from the end of the run before it, then a length. Gap 0, length 1
            // followed by gap 78, length 321 covers cell 0 and cells 79 to 399.
            cell += run_reader.Varint();
            const uint64_t end = cell + run_reader.Varint();
            EXPECT_LE(end, 2000u);
            // cell restarts with each frame, but cell_at runs on through all of them, because the
            // characters and attributes of the whole show lie in two unbroken blocks.
            for (; cell < end; ++cell, ++cell_at) {
                video[2 * cell] = characters[cell_at];
                video[2 * cell + 1] = attributes[cell_at];
            }
        }
        // A frame with no runs still adds a screen, equal to the one before.
        out.frames.push_back(video);
    }
    // Both blocks must be used up exactly; left-over cells or run bytes mean the counts and the
    // data disagree.
    EXPECT_EQ(cell_at, cells);
    EXPECT_EQ(run_reader.At(), runs.size());
    return out;
}

Video Filled(uint8_t character, uint8_t attribute)
{
    Video video;
    for (int cell = 0; cell < 2000; ++cell) {
        video[2 * cell] = character;
        video[2 * cell + 1] = attribute;
    }
    return video;
}

TEST(PageRecording, FramesAndTimesComeBackFromTheStream)
{
    std::vector<Video> shown;
    shown.push_back(Filled(' ', 7));
    Video one_cell = shown.back();
    one_cell[2 * 1999] = 'z'; // the last cell alone
    shown.push_back(one_cell);
    shown.push_back(one_cell); // nothing changed
    Video scattered = one_cell;
    scattered[0] = 'a';                       // the first cell's character only
    scattered[2 * 79 + 1] = 0x8F;             // an attribute only, the end of row 1
    // The character is the low byte of the cell number: cell 256 gets 0, and cell 288 gets 32, the
    // space already there, so one cell inside the stretch does not change.
    for (int cell = 80; cell < 400; ++cell) { // a long run across rows
        scattered[2 * cell] = static_cast<uint8_t>(cell);
    }
    shown.push_back(scattered);
    shown.push_back(Filled(0xDB, 0x4E)); // every cell
    shown.push_back(Filled(0, 0));       // back to what an empty screen holds

    PageRecording recording;
    // More than 32 bits can hold, so a start time cut short would show.
    const uint64_t base_us = 5'000'000'000; // far from zero on the show's clock
    // Includes two frames at the same time, a step of 0, and two that are a single microsecond
    // apart.
    const uint64_t times[] = {0, 20'000, 20'000, 40'123, 1'000'000, 1'000'001};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        recording.Frame(shown[i].data(), base_us + times[i]);
    }
    // The end is given on the show's clock and comes back counted from the first frame.
    const Decoded decoded = Decode(recording.Stream(base_us + 1'020'001));

    EXPECT_EQ(decoded.first_us, base_us);
    EXPECT_EQ(decoded.end_us, 1'020'001u);
    ASSERT_EQ(decoded.frames.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_EQ(decoded.frame_us[i], times[i]);
        EXPECT_TRUE(decoded.frames[i] == shown[i]);
    }
}

// Times come out less the first frame's 1000: 698 Hz at 2000 becomes 1000. The 878 Hz set earlier
// is moved to 0, and the second silence at 31000 is dropped as a repeat.
TEST(PageRecording, OnlyToneChangesFromTheFirstFrameAreKept)
{
    const Video screen = Filled(' ', 7);
    PageRecording recording;
    // Before the first frame only the tone that then sounds counts.
    recording.Tone(440, 100);
    recording.Tone(0, 200);
    recording.Tone(878, 300);
    recording.Frame(screen.data(), 1000);
    recording.Tone(878, 1500); // restated: no change
    recording.Tone(698, 2000);
    recording.Frame(screen.data(), 21000);
    recording.Tone(0, 30000);
    recording.Tone(0, 31000);
    recording.Tone(65, 40000);
    const Decoded decoded = Decode(recording.Stream(50000));
    const std::vector<Tone> expected = {
        {    0, 878},
        { 1000, 698},
        {29000,   0},
        {39000,  65}
    };
    EXPECT_EQ(decoded.tones, expected);
    EXPECT_EQ(decoded.end_us, 49000u);
}

// Playback starts silent, so a 0 Hz tone carried into the first frame adds no entry. A tone set at
// the very time of that frame is kept, at 0.
TEST(PageRecording, SilenceBeforeTheFirstFrameIsNoChange)
{
    const Video screen = Filled(' ', 7);
    PageRecording recording;
    recording.Tone(0, 10);
    recording.Frame(screen.data(), 1000);
    recording.Tone(523, 1000);
    const Decoded decoded = Decode(recording.Stream(2000));
    const std::vector<Tone> expected = {
        {0, 523}
    };
    EXPECT_EQ(decoded.tones, expected);
}

// Scenes and frames are numbered from 1. Scene 3 starts with the third frame, at 540 - 500 = 40.
TEST(PageRecording, ScenesStartAtTheirFirstFrame)
{
    const Video screen = Filled(' ', 7);
    PageRecording recording;
    // A scene that gave way to the next before its first frame was recorded
    // (the recording is a clip that starts later) has no mark either, and
    // the scenes keep their numbers.
    recording.SceneStarted();
    recording.SceneStarted();
    recording.Frame(screen.data(), 500);
    recording.Frame(screen.data(), 520);
    recording.SceneStarted();
    recording.Frame(screen.data(), 540);
    // A scene that never shows a frame (a key ended the show) has no mark.
    recording.SceneStarted();
    const std::vector<SceneStart> scenes = recording.Scenes();
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0].scene, 2u);
    EXPECT_EQ(scenes[0].frame, 1u);
    EXPECT_EQ(scenes[0].show_us, 0u);
    EXPECT_EQ(scenes[1].scene, 3u);
    EXPECT_EQ(scenes[1].frame, 3u);
    EXPECT_EQ(scenes[1].show_us, 40u);
}

// With no first frame to count from, the tone is dropped and the end is 0, not 777.
TEST(PageRecording, AShowWithoutFramesStillMakesAStream)
{
    PageRecording recording;
    recording.Tone(878, 10);
    const Decoded decoded = Decode(recording.Stream(777));
    EXPECT_TRUE(decoded.frames.empty());
    EXPECT_TRUE(decoded.tones.empty());
    EXPECT_EQ(decoded.end_us, 0u);
}

TEST(Base64, EncodesByTheStandardAlphabetWithPadding)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {      "",         ""},
        {     "f",     "Zg=="},
        {    "fo",     "Zm8="},
        {   "foo",     "Zm9v"},
        {  "foob", "Zm9vYg=="},
        { "fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const std::string in = c.in;
        EXPECT_EQ(Base64(std::vector<uint8_t>(in.begin(), in.end())), c.out);
    }
    // The text cases never reach the alphabet's last two characters. These bytes split into the
    // six-bit values 62, 63, 62, 63, which are + and / twice.
    EXPECT_EQ(Base64(std::vector<uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Deflate, IsZlibFormatThatInflatesBack)
{
    std::vector<uint8_t> bytes(100'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Only bits 7 to 14 of the square are kept, so the pattern repeats every 16384 bytes. That
        // is within deflate's window, so the data must shrink.
        bytes[i] = static_cast<uint8_t>((i * i) >> 7);
    }
    const std::optional<std::vector<uint8_t>> packed = Deflate(bytes);
    ASSERT_TRUE(packed.has_value());
    EXPECT_LT(packed->size(), bytes.size());
    // A zlib header: deflate, 32 KB window, checksum bits valid.
    EXPECT_EQ((*packed)[0], 0x78);
    // The two bytes read as one big-endian number must divide by 31: 0x78 0x9C, for example, is
    // 30876 = 31 * 996.
    EXPECT_EQ(((*packed)[0] << 8 | (*packed)[1]) % 31, 0);
    std::vector<uint8_t> back(bytes.size());
    // Goes in as the room in back and comes out as the length written; data longer than the
    // original would fail the call.
    uLongf size = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(back.data(), &size, packed->data(), static_cast<uLong>(packed->size())),
              Z_OK);
    EXPECT_EQ(size, bytes.size());
    EXPECT_TRUE(back == bytes);
}

} // namespace
} // namespace textdemo
