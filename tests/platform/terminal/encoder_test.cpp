#include "platform/terminal/encoder.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/show_runner.h"
#include "support/test_terminal.h"

namespace textdemo {
namespace {

using testing::ForeignSequence;
using testing::ScreenMismatch;
using testing::TestTerminal;

struct DepthCase {
    const char* name;
    ColourDepth depth;
    bool ice;
};

constexpr DepthCase kDepths[] = {
    {      "16 colours",     ColourDepth::Ansi16, false},
    {     "256 colours", ColourDepth::Palette256, false},
    {     "true colour", ColourDepth::TrueColour, false},
    { "16 colours, iCE",     ColourDepth::Ansi16,  true},
    {"true colour, iCE", ColourDepth::TrueColour,  true},
};

VideoMemory Blank(uint8_t attribute = 7)
{
    VideoMemory video{};
    for (std::size_t i = 0; i < kVideoBytes; i += 2) {
        video[i] = ' ';
        video[i + 1] = attribute;
    }
    return video;
}

void Put(VideoMemory& video, int16_t column, int16_t row, uint8_t code, uint8_t attribute)
{
    std::size_t at = static_cast<std::size_t>((row - 1) * kColumns + column - 1) * 2;
    video[at] = code;
    video[at + 1] = attribute;
}

// Every character code with a spread of attributes, then the same shifted so
// every cell changes colour and glyph.
std::vector<VideoMemory> Showcase()
{
    std::vector<VideoMemory> frames;
    for (int shift : {0, 1, 37}) {
        VideoMemory video{};
        for (std::size_t cell = 0; cell < kColumns * kRows; ++cell) {
            video[cell * 2] = static_cast<uint8_t>(cell + static_cast<std::size_t>(shift));
            video[cell * 2 + 1] = static_cast<uint8_t>(cell * 7 + static_cast<std::size_t>(shift));
        }
        frames.push_back(video);
    }
    return frames;
}

// A picture that moves: a few runs of cells change per frame, as an effect's
// frames do.
std::vector<VideoMemory> Animation(uint32_t seed, int count)
{
    std::mt19937 random(seed);
    std::vector<VideoMemory> frames;
    VideoMemory video = Blank(0x1F);
    for (int k = 0; k < count; ++k) {
        for (int run = 0; run < 20; ++run) {
            auto row = static_cast<int16_t>(1 + random() % kRows);
            auto column = static_cast<int16_t>(1 + random() % kColumns);
            auto length = static_cast<int16_t>(1 + random() % 12);
            uint8_t attribute = static_cast<uint8_t>(random());
            for (int16_t c = column; c < column + length && c <= kColumns; ++c) {
                Put(video, c, row, static_cast<uint8_t>("#*. \xDB\xB0\xB1"[random() % 7]),
                    random() % 4 == 0 ? static_cast<uint8_t>(random()) : attribute);
            }
        }
        frames.push_back(video);
    }
    return frames;
}

std::vector<VideoMemory> RandomFrames(uint32_t seed, int count)
{
    std::mt19937 random(seed);
    std::vector<VideoMemory> frames;
    for (int k = 0; k < count; ++k) {
        VideoMemory video;
        for (uint8_t& byte : video) {
            byte = static_cast<uint8_t>(random());
        }
        frames.push_back(video);
    }
    return frames;
}

std::vector<VideoMemory> HeadlessRunFrames()
{
    std::string path = testing::TempPath("frames.bin");
    PlatformOptions options = testing::HeadlessOptions();
    options.frames_path = path;
    // A key ends a long show early; the frames up to it are plenty.
    options.key_at_frame = 400;
    EXPECT_EQ(testing::RunProgram(options), 0);
    std::vector<VideoMemory> frames = testing::ReadFrames(path);
    std::remove(path.c_str());
    return frames;
}

// Feeds each frame's output to the emulator and checks every cell after each.
void ExpectShownExactly(const std::vector<VideoMemory>& frames, const DepthCase& c,
                        CursorState cursor = {})
{
    TerminalEncoder encoder({c.depth, c.ice, true}, {kColumns, kRows});
    TestTerminal terminal(kColumns, kRows);
    std::string out;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        out.clear();
        encoder.Encode(frames[k], cursor, out);
        ASSERT_EQ(ForeignSequence(out), "");
        terminal.Write(out);
        ASSERT_EQ(ScreenMismatch(terminal, frames[k], c.depth, c.ice), "");
        out.clear();
        encoder.Encode(frames[k], cursor, out);
        ASSERT_EQ(out, "") << "an unchanged screen sends nothing";
    }
}

TEST(TerminalEncoder, ShowsEveryCodeAndAttributeAtEveryDepth)
{
    for (const DepthCase& c : kDepths) {
        SCOPED_TRACE(c.name);
        ExpectShownExactly(Showcase(), c);
        ExpectShownExactly(Animation(7, 60), c);
    }
}

TEST(TerminalEncoder, ShowsTheFramesOfAHeadlessRun)
{
    std::vector<VideoMemory> frames = HeadlessRunFrames();
    ASSERT_GT(frames.size(), 100u);
    for (const DepthCase& c : kDepths) {
        SCOPED_TRACE(c.name);
        ExpectShownExactly(frames, c);
    }
}

// Random bytes in every cell, escape (27) and every other control code
// included: only our own sequences ever reach the terminal.
TEST(TerminalEncoder, RandomCellsNeverInjectControlSequences)
{
    for (const DepthCase& c : kDepths) {
        SCOPED_TRACE(c.name);
        ExpectShownExactly(RandomFrames(11, 12), c, {true, 40, 12});
    }
}

TEST(TerminalEncoder, SendsOnlyWhatChangedWithTheCheapestMoves)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int16_t, int16_t>> changes; // column, row; attribute 0x1E 'A'
        const char* expected;
    };
    const Case cases[] = {
  // The blanks before have set the background already.
        {         "one cell",                   {{10, 5}},                     "\x1b[5;10H\x1b[93mA"},
        {"the top-left cell",                    {{1, 1}},                         "\x1b[H\x1b[93mA"},
        {            "a run", {{10, 5}, {11, 5}, {12, 5}},                   "\x1b[5;10H\x1b[93mAAA"},
 // Two unchanged blanks in the same colours are cheaper to write again.
        {      "a short gap",          {{10, 5}, {13, 5}},                  "\x1b[5;10H\x1b[93mA  A"},
        {       "a long gap",          {{10, 5}, {40, 5}},            "\x1b[5;10H\x1b[93mA\x1b[40GA"},
        {     "the next row",          {{10, 5}, {10, 6}},                "\x1b[5;10H\x1b[93mA\n\bA"},
        {       "rows apart",  {{2, 3}, {10, 5}, {70, 5}}, "\x1b[3;2H\x1b[93mA\n\n\x1b[7CA\x1b[70GA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEncoder encoder({ColourDepth::Ansi16, false, true}, {kColumns, kRows});
        VideoMemory video = Blank(0x1E);
        std::string out;
        encoder.Encode(video, {}, out);
        for (auto [column, row] : c.changes) {
            Put(video, column, row, 'A', 0x1E);
        }
        out.clear();
        encoder.Encode(video, {}, out);
        EXPECT_EQ(out, std::string("\x1b[?2026h") + c.expected + "\x1b[?2026l");
    }
}

TEST(TerminalEncoder, ChangesOnlyTheColourThatDiffers)
{
    struct Case {
        const char* name;
        uint8_t code;
        uint8_t attribute;
        const char* expected_sgr;
    };
    // From light grey on black, blinking off; the cursor is lost after the
    // first frame's last cell, so the change starts with a move.
    const Case cases[] = {
        {                    "foreground only",  'x', 0x0C,    "\x1b[91m"},
        {                    "background only",  'x', 0x17,    "\x1b[44m"},
        {                               "both",  'x', 0x1C, "\x1b[91;44m"},
        {     "a blank ignores the foreground",  ' ', 0x1C,    "\x1b[44m"},
        {"a full block ignores the background", 0xDB, 0x1C,    "\x1b[91m"},
        {                              "blink",  'x', 0x87,     "\x1b[5m"},
        {                          "unchanged",  'x', 0x07,            ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEncoder encoder({ColourDepth::Ansi16, false, true}, {kColumns, kRows});
        VideoMemory video = Blank(0x07);
        Put(video, 1, 1, 'x', 0x07);
        std::string out;
        encoder.Encode(video, {}, out);
        Put(video, 2, 1, c.code, c.attribute);
        out.clear();
        encoder.Encode(video, {}, out);
        std::string expected = std::string("\x1b[?2026h\x1b[;2H") + c.expected_sgr +
                               std::string(1, static_cast<char>(c.code)) + "\x1b[?2026l";
        if (c.code == 0xDB) {
            expected = std::string("\x1b[?2026h\x1b[;2H") + c.expected_sgr + "█\x1b[?2026l";
        }
        EXPECT_EQ(out, expected);
    }
}

TEST(TerminalEncoder, CentresInABiggerTerminalAndCutsToASmallerOne)
{
    struct Case {
        const char* name;
        int16_t columns, rows;
        int16_t offset_columns, offset_rows;
    };
    const Case cases[] = {
        {         "exact",  80, 25,  0, 0},
        {        "bigger", 101, 30, 10, 2},
        {      "80 by 24",  80, 24,  0, 0},
        {       "smaller",  50, 10,  0, 0},
        {"wide but short", 120, 20, 20, 0},
    };
    std::vector<VideoMemory> frames = Animation(3, 10);
    frames.insert(frames.begin(), Showcase()[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEncoder encoder({ColourDepth::TrueColour, false, true}, {c.columns, c.rows});
        EXPECT_EQ(encoder.OffsetColumns(), c.offset_columns);
        EXPECT_EQ(encoder.OffsetRows(), c.offset_rows);
        TestTerminal terminal(c.columns, c.rows);
        int16_t visible_columns = std::min<int16_t>(c.columns, kColumns);
        int16_t visible_rows = std::min<int16_t>(c.rows, kRows);
        for (const VideoMemory& video : frames) {
            std::string out;
            encoder.Encode(video, {}, out);
            terminal.Write(out);
            ASSERT_EQ(ScreenMismatch(terminal, video, ColourDepth::TrueColour, false,
                                     visible_columns, visible_rows, c.offset_columns,
                                     c.offset_rows),
                      "");
        }
        // Around the screen the terminal keeps its own blank.
        if (c.offset_columns > 0) {
            EXPECT_TRUE(terminal.At(1, 1 + c.offset_rows).bg_default);
            EXPECT_TRUE(terminal.At(c.columns, c.rows).bg_default);
        }
    }
}

TEST(TerminalEncoder, RepaintsEverythingAfterAResize)
{
    TerminalEncoder encoder({ColourDepth::Ansi16, false, true}, {kColumns, kRows});
    VideoMemory video = Showcase()[0];
    std::string out;
    encoder.Encode(video, {}, out);
    encoder.Resize({90, 27});
    TestTerminal terminal(90, 27);
    // Whatever the terminal showed before the resize is gone from view.
    terminal.Write("garbage everywhere");
    out.clear();
    encoder.Encode(video, {}, out);
    terminal.Write(out);
    EXPECT_EQ(ScreenMismatch(terminal, video, ColourDepth::Ansi16, false, kColumns, kRows, 5, 1),
              "");
    EXPECT_EQ(terminal.At(1, 1).character, U' ');
}

TEST(TerminalEncoder, ShowsTheConsoleCursorOnlyWhereItIsVisible)
{
    struct Case {
        const char* name;
        TerminalSize size;
        CursorState cursor;
        bool visible;
        int16_t column, row; // on the terminal
    };
    const Case cases[] = {
        {                "hidden",  {80, 25}, {false, 5, 5}, false,  0,  0},
        {         "at the prompt",  {80, 25}, {true, 50, 1},  true, 50,  1},
        {               "centred", {100, 29}, {true, 1, 25},  true, 11, 27},
        {"below a short terminal",  {80, 24}, {true, 1, 25}, false,  0,  0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEncoder encoder({ColourDepth::Ansi16, false, true}, c.size);
        TestTerminal terminal(c.size.columns, c.size.rows);
        std::string out;
        encoder.Encode(Animation(5, 1)[0], c.cursor, out);
        terminal.Write(out);
        EXPECT_EQ(terminal.CursorVisible(), c.visible);
        if (c.visible) {
            EXPECT_EQ(terminal.CursorColumn(), c.column);
            EXPECT_EQ(terminal.CursorRow(), c.row);
        }
        // Moving only the cursor sends a move and nothing else.
        if (c.visible) {
            out.clear();
            encoder.Encode(Animation(5, 1)[0], {true, 2, 2}, out);
            terminal.Write(out);
            EXPECT_EQ(terminal.CursorColumn(), 2 + c.column - c.cursor.column);
            EXPECT_LT(out.size(), 30u);
        }
    }
}

} // namespace
} // namespace textdemo
