#include "platform/terminal/encoder.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/show_runner.h"
#include "support/test_terminal.h"

namespace textdemo {
namespace {

using testing::ForeignSequence;
using testing::LayoutMismatch;
using testing::ScreenMismatch;
using testing::TestTerminal;

// An 80x25 terminal that shows the whole screen.
const TerminalLayout kWholeScreen{};

struct DepthCase {
    const char* name;
    ColourDepth depth;
    // With iCE colours, attribute bit 7 selects a bright background; without them it makes the
    // character blink.
    bool ice;
};

constexpr DepthCase kDepths[] = {
    {      "16 colours",     ColourDepth::Ansi16, false},
    {     "256 colours", ColourDepth::Palette256, false},
    {     "true colour", ColourDepth::TrueColour, false},
    { "16 colours, iCE",     ColourDepth::Ansi16,  true},
    {"true colour, iCE", ColourDepth::TrueColour,  true},
};

// A cell is two bytes, the character and then its attribute, so the loop steps by two and fills
// the pair.
VideoMemory Blank(uint8_t attribute = 7)
{
    VideoMemory video{};
    for (std::size_t i = 0; i < kVideoBytes; i += 2) {
        video[i] = ' ';
        video[i + 1] = attribute;
    }
    return video;
}

// Column and row count from 1, as in terminal cursor addressing. On 80 columns, column 10 of row 5
// is cell 4 * 80 + 9 = 329, and its pair starts at byte 658. The index is used as computed, so
// callers must stay on the screen.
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
            // The cast wraps at 256, and since 7 is odd, 256 cells in a row go through all 256
            // attributes. Cell 300 with shift 0 holds code 44 and attribute 2100 mod 256 = 52. The
            // shift is added after the multiplication, so each frame also pairs the codes with
            // different attributes.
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
    // The frames depend on the seed and count alone, so a failure repeats, and a test can build
    // the same picture twice, as the cursor test does.
    std::mt19937 random(seed);
    std::vector<VideoMemory> frames;
    // The picture is kept from one frame to the next, so a frame differs from the one before in at
    // most 20 runs of 12 cells, 240 in all. That leaves gaps of unchanged cells for the encoder to
    // cross.
    VideoMemory video = Blank(0x1F);
    for (int k = 0; k < count; ++k) {
        for (int run = 0; run < 20; ++run) {
            auto row = static_cast<int16_t>(1 + random() % kRows);
            auto column = static_cast<int16_t>(1 + random() % kColumns);
            auto length = static_cast<int16_t>(1 + random() % 12);
            uint8_t attribute = static_cast<uint8_t>(random());
            // A run is cut at the right edge and does not wrap: one of length 12 from column 78
            // writes columns 78 to 80.
            for (int16_t c = column; c < column + length && c <= kColumns; ++c) {
                // The string holds seven characters, so the remainder of 7 never picks its
                // terminating null. About one cell in four gets an attribute of its own, which
                // breaks up the colour of a run.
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
        // Left uninitialised because the loop below writes every byte.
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
    options.dumps.frames_path = path;
    // A key ends a long show early; the frames up to it are plenty.
    options.headless.key_at_frame = 400;
    EXPECT_EQ(testing::RunProgram(options), 0);
    std::vector<VideoMemory> frames = testing::ReadFrames(path);
    std::remove(path.c_str());
    return frames;
}

// Feeds each frame's output to the emulator and checks every cell after each.
void ExpectShownExactly(const std::vector<VideoMemory>& frames, const DepthCase& c,
                        CursorState cursor = {})
{
    TerminalEncoder encoder({c.depth, c.ice, true});
    TestTerminal terminal(kColumns, kRows);
    std::string out;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        out.clear();
        encoder.Encode(frames[k], cursor, kWholeScreen, out);
        ASSERT_EQ(ForeignSequence(out), "");
        terminal.Write(out);
        ASSERT_EQ(ScreenMismatch(terminal, frames[k], c.depth, c.ice), "");
        out.clear();
        encoder.Encode(frames[k], cursor, kWholeScreen, out);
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
    // Without this, an empty or very short capture would pass, as the loop over the frames would
    // have little or nothing to compare.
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
        // The cursor is visible here, at column 40 of row 12, so the sequences that place and show
        // it are checked among the random cells too.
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
        TerminalEncoder encoder({ColourDepth::Ansi16, false, true});
        VideoMemory video = Blank(0x1E);
        std::string out;
        encoder.Encode(video, {}, kWholeScreen, out);
        for (auto [column, row] : c.changes) {
            Put(video, column, row, 'A', 0x1E);
        }
        out.clear();
        encoder.Encode(video, {}, kWholeScreen, out);
        EXPECT_EQ(out, std::string("\x1b[?2026h") + c.expected + "\x1b[?2026l");
    }
}

// Row 5 of the screen reads "abcdefgh...", so that a move that writes cells
// again shows which cells it took.
VideoMemory Lettered()
{
    VideoMemory video = Blank(0x1E);
    for (int16_t column = 1; column <= kColumns; ++column) {
        // Column 3 holds 'c' and column 4 'd'; the letters start over at column 27.
        Put(video, column, 5, static_cast<uint8_t>('a' + (column - 1) % 26), 0x1E);
    }
    return video;
}

// Turns a plan into the bytes it stands for, taking any cells to be written again from the
// lettered screen. The offsets say how far that screen lies from the terminal's top left corner.
std::string Written(const CursorMove& move, int16_t offset_columns = 0, int16_t offset_rows = 0)
{
    std::string out;
    AppendCursorMove(move, Lettered(), offset_columns, offset_rows, out);
    return out;
}

TEST(TerminalEncoder, PlansTheCheapestCursorMove)
{
    // Moves on a screen at the terminal's top left, except where noted.
    struct Case {
        const char* name;
        // Positions count from 1, so 0, 0 is free to mean that the cursor's place is not known;
        // only an absolute move can then be planned.
        int16_t from_column, from_row, to_column, to_row;
        bool line_feeds;
        int rewrite; // bytes to write the cells in between again, -1: cannot
        const char* expected;
    };
    // The costs are in bytes. Three line feeds take 3 against 4 for CSI 3 B, while four take as
    // many as CSI 4 B, which is then preferred. From corner to corner the absolute move takes 8,
    // but a row move and a column move take 5 each. In the last case CSI B and a carriage return
    // cost 4, the same as the absolute move.
    const Case cases[] = {
        {                    "already there",  7,  5,  7,  5,  true, -1,            ""},
        {                   "cursor unknown",  0,  0, 10,  5,  true, -1,  "\x1b[5;10H"},
        {      "home, the defaults left out",  0,  0,  1,  1,  true, -1,      "\x1b[H"},
        {            "row 1 is left out too",  0,  0,  7,  1,  true, -1,    "\x1b[;7H"},
        {        "the start of the next row", 20,  5,  1,  6,  true, -1,        "\n\r"},
        {    "three line feeds beat CSI 3 B",  5,  3,  5,  6,  true, -1,      "\n\n\n"},
        {  "four rows: CSI 4 B wins the tie",  5,  3,  5,  7,  true, -1,     "\x1b[4B"},
        {"line feeds that would also return",  5,  3,  5,  5, false, -1,     "\x1b[2B"},
        {                               "up", 10, 10, 10,  2,  true, -1,     "\x1b[8A"},
        {                      "one forward", 10,  5, 11,  5,  true, -1,      "\x1b[C"},
        {           "one cell written again",  3,  5,  4,  5,  true,  1,           "c"},
        {          "two cells written again",  3,  5,  5,  5,  true,  2,          "cd"},
        { "writing again costs more: column",  3,  5,  5,  5,  true,  6,     "\x1b[5G"},
        {    "writing again only on the row",  3,  4,  5,  5,  true,  2,   "\n\x1b[5G"},
        {                 "three backspaces", 10,  5,  7,  5,  true, -1,      "\b\b\b"},
        {               "five back: CSI 5 D", 20,  5, 15,  5,  true, -1,     "\x1b[5D"},
        {             "far left: the column", 70,  5,  3,  5,  true, -1,     "\x1b[3G"},
        {       "corner to corner: absolute",  1,  1, 80, 25,  true, -1, "\x1b[25;80H"},
        {           "a tie goes to absolute",  5,  1,  1,  2, false, -1,     "\x1b[2H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CursorMoveQuery query{c.from_column, c.from_row,   c.to_column,
                              c.to_row,      c.line_feeds, std::nullopt};
        // With -1 the optional stays unset, which rules out writing cells again; a count of 0
        // would instead claim that it is free.
        if (c.rewrite >= 0) {
            query.rewrite_bytes = c.rewrite;
        }
        const CursorMove move = PlanCursorMove(query);
        const std::string written = Written(move);
        EXPECT_EQ(written, c.expected);
        // The planner compares moves by this number, so it has to equal the bytes really appended.
        EXPECT_EQ(move.bytes, static_cast<int>(written.size()));
    }
    // Centred in a bigger terminal, the cells written again are the
    // screen's, not the terminal's.
    const CursorMove centred = PlanCursorMove({13, 7, 15, 7, true, 2});
    // Terminal column 13 less the offset of 10 is screen column 3, and row 7 less 2 is row 5, so
    // the cells are 'c' and 'd'.
    EXPECT_EQ(Written(centred, 10, 2), "cd");
}

// Over a grid of starts and targets, from every edge of the screen: the
// planned move takes a real terminal's cursor to the target, is as long as
// the plan says, and is never longer than the absolute move.
TEST(TerminalEncoder, EveryPlannedMoveLandsOnItsTarget)
{
    // Besides the edges, both lists hold 9, 10 and 11, where a parameter grows from one digit to
    // two and the cheapest move can change.
    const int16_t columns[] = {1, 2, 3, 5, 9, 10, 11, 12, 40, 72, 79, 80};
    const int16_t rows[] = {1, 2, 3, 4, 5, 9, 10, 11, 24, 25};
    TestTerminal terminal(kColumns, kRows);
    for (bool line_feed_moves : {true, false}) {
        for (int16_t from_row : rows) {
            for (int16_t from_column : columns) {
                for (int16_t to_row : rows) {
                    for (int16_t to_column : columns) {
                        CursorMoveQuery query{from_column, from_row,        to_column,
                                              to_row,      line_feed_moves, std::nullopt};
                        const int gap = to_column - from_column;
                        // Row 5 holds one-byte letters.
                        if (from_row == 5 && to_row == 5 && gap > 0 && gap <= 8) {
                            // One byte per letter makes the cost equal to the distance: from
                            // column 3 to 5 it is 2. Elsewhere the option stays unset.
                            query.rewrite_bytes = gap;
                        }
                        const CursorMove move = PlanCursorMove(query);
                        const std::string written = Written(move);
                        CursorMoveQuery unknown = query;
                        // An unknown start forces the absolute move, whose length is the upper
                        // limit for the planned one.
                        unknown.from_column = 0;
                        unknown.from_row = 0;
                        // The start is set with an absolute move each time, so one emulator can
                        // serve the whole grid and a move does not depend on the one before.
                        terminal.Write("\x1b[" + std::to_string(from_row) + ";" +
                                       std::to_string(from_column) + "H");
                        terminal.Write(written);
                        const bool landed =
                            terminal.CursorColumn() == to_column && terminal.CursorRow() == to_row;
                        const bool costed = move.bytes == static_cast<int>(written.size());
                        const bool cheap = move.bytes <= PlanCursorMove(unknown).bytes;
                        if (!landed || !costed || !cheap) {
                            ADD_FAILURE() << "from (" << from_column << ", " << from_row << ") to ("
                                          << to_column << ", " << to_row << "), line feeds "
                                          << line_feed_moves << ": landed " << landed << ", costed "
                                          << costed << ", cheap " << cheap;
                            // Stops at the first bad move, as one mistake in the planner could
                            // otherwise report thousands of the 28,800 combinations.
                            return;
                        }
                    }
                }
            }
        }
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
        TerminalEncoder encoder({ColourDepth::Ansi16, false, true});
        VideoMemory video = Blank(0x07);
        Put(video, 1, 1, 'x', 0x07);
        std::string out;
        encoder.Encode(video, {}, kWholeScreen, out);
        Put(video, 2, 1, c.code, c.attribute);
        out.clear();
        encoder.Encode(video, {}, kWholeScreen, out);
        std::string expected = std::string("\x1b[?2026h\x1b[;2H") + c.expected_sgr +
                               std::string(1, static_cast<char>(c.code)) + "\x1b[?2026l";
        if (c.code == 0xDB) {
            expected = std::string("\x1b[?2026h\x1b[;2H") + c.expected_sgr + "█\x1b[?2026l";
        }
        EXPECT_EQ(out, expected);
    }
}

// Each layout, from what PlaceScreen gives the terminals the show meets:
// the part of the screen it names lands where it says, cell for cell, the
// note on the bottom row, and the rest of the terminal its own blank.
TEST(TerminalEncoder, ShowsTheScreenAsTheLayoutPlacesIt)
{
    struct Case {
        const char* name;
        TerminalSize size;
        CursorState cursor;
    };
    const Case cases[] = {
        {                       "exact",  {80, 25},            {}},
        {                      "bigger", {101, 30},            {}},
        {                    "80 by 24",  {80, 24},            {}},
        {                    "79 by 25",  {79, 25},            {}},
        {           "60 by 20, centred",  {60, 20},            {}},
        {  "40 by 12, at a typed value",  {40, 12}, {true, 51, 1}},
        {              "wide but short", {120, 20},            {}},
        {             "narrow but tall",  {50, 40},            {}},
        {"one row: only the note shows",   {60, 1},            {}},
    };
    std::vector<VideoMemory> frames = Animation(3, 10);
    frames.insert(frames.begin(), Showcase()[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalLayout layout = PlaceScreen(c.size, c.cursor);
        TerminalEncoder encoder({ColourDepth::TrueColour, false, true});
        TestTerminal terminal(c.size.columns, c.size.rows);
        for (const VideoMemory& video : frames) {
            std::string out;
            encoder.Encode(video, c.cursor, layout, out);
            ASSERT_EQ(ForeignSequence(out), "");
            terminal.Write(out);
            ASSERT_EQ(LayoutMismatch(terminal, video, layout, ColourDepth::TrueColour, false), "");
        }
    }
}

// A layout that names cells past the screen or the terminal shows only
// what exists of it, and reads or writes nothing outside either.
TEST(TerminalEncoder, ShowsWhatFitsOfALayoutPastTheEdges)
{
    struct Case {
        const char* name;
        TerminalLayout given;
        // What shows: first column, first row, columns, rows, terminal cell.
        int16_t first_column, first_row, columns, rows, terminal_column, terminal_row;
    };
    const Case cases[] = {
        {  "past the screen's right", {{60, 20}, 70, 1, 40, 19, 1, 1, ""}, 70,  1, 11, 19,  1, 1},
        {"past the terminal's right", {{60, 20}, 1, 1, 30, 19, 50, 1, ""},  1,  1, 11, 19, 50, 1},
        {         "below the screen", {{80, 25}, 1, 20, 80, 25, 1, 1, ""},  1, 20, 80,  6,  1, 1},
        {    "before the first cell", {{80, 25}, -5, 0, 80, 25, 1, 1, ""},  1,  1, 80, 25,  1, 1},
        {           "negative sizes",  {{80, 25}, 1, 1, -3, -1, 1, 1, ""},  1,  1,  0,  0,  1, 1},
        {    "a terminal of no size",    {{0, 0}, 1, 1, 80, 25, 1, 1, ""},  1,  1,  1,  1,  1, 1},
    };
    const VideoMemory video = Showcase()[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEncoder encoder({ColourDepth::TrueColour, false, true});
        std::string out;
        encoder.Encode(video, {true, 80, 25}, c.given, out);
        ASSERT_EQ(ForeignSequence(out), "");
        TerminalLayout shown = c.given;
        shown.terminal = {std::max<int16_t>(c.given.terminal.columns, 1),
                          std::max<int16_t>(c.given.terminal.rows, 1)};
        shown.first_column = c.first_column;
        shown.first_row = c.first_row;
        shown.columns = c.columns;
        shown.rows = c.rows;
        shown.terminal_column = c.terminal_column;
        shown.terminal_row = c.terminal_row;
        TestTerminal terminal(shown.terminal.columns, shown.terminal.rows);
        terminal.Write(out);
        EXPECT_EQ(LayoutMismatch(terminal, video, shown, ColourDepth::TrueColour, false), "");
        out.clear();
        encoder.Encode(video, {true, 80, 25}, c.given, out);
        EXPECT_EQ(out, "") << "the same layout again repaints";
    }
}

// A terminal of 12x4: the note "needs 80x25" on row 4, and screen columns
// 35..46 of rows 12..14 above it, the cells around them never sent.
TEST(TerminalEncoder, SendsTheMiddleOfTheScreenAndTheNoteToASmallTerminal)
{
    TerminalEncoder encoder({ColourDepth::Ansi16, false, true});
    const TerminalLayout layout = PlaceScreen({12, 4}, {});
    ASSERT_EQ(layout.note, "needs 80x25");
    VideoMemory video = Blank(0x1E);
    Put(video, 35, 12, 'A', 0x1E);
    Put(video, 46, 14, 'B', 0x1E);
    Put(video, 41, 13, 'p', 0x1E);
    Put(video, 42, 13, 'q', 0x1E);
    // Just outside, on every side.
    Put(video, 34, 12, 'x', 0x1E);
    Put(video, 47, 14, 'x', 0x1E);
    Put(video, 40, 11, 'x', 0x1E);
    Put(video, 40, 15, 'x', 0x1E);
    Put(video, 1, 1, 'x', 0x1E);
    std::string out;
    encoder.Encode(video, {}, layout, out);
    const std::string blanks(12, ' ');
    // The note comes first, in the colours the reset leaves.
    EXPECT_EQ(out, "\x1b[?2026h\x1b[0m\x1b[2J\x1b[?25l\x1b[4Hneeds 80x25"
                   "\x1b[H\x1b[93;44mA" +
                       blanks.substr(1) + "\x1b[2H" + blanks.substr(6) + "pq" + blanks.substr(8) +
                       "\x1b[3H" + blanks.substr(1) + "B\x1b[?2026l");

    // A change inside lands where its screen cell shows; outside, nothing.
    Put(video, 40, 13, 'C', 0x1E);
    out.clear();
    encoder.Encode(video, {}, layout, out);
    EXPECT_EQ(out, "\x1b[?2026h\x1b[2;6HC\x1b[?2026l");
    Put(video, 1, 1, 'y', 0x1E);
    Put(video, 47, 13, 'y', 0x1E);
    out.clear();
    encoder.Encode(video, {}, layout, out);
    EXPECT_EQ(out, "");

    // The cells written again to reach a change are the ones the terminal
    // shows there: "pq", after the "C".
    Put(video, 43, 13, 'D', 0x1E);
    out.clear();
    encoder.Encode(video, {}, layout, out);
    EXPECT_EQ(out, "\x1b[?2026hpqD\x1b[?2026l");
}

// The terminal as a user resizes it, the screen unchanged: every new size
// is repainted whole in one frame, the note comes and goes with the size,
// and nothing of the old picture is left anywhere.
TEST(TerminalEncoder, RepaintsEverythingWhenTheLayoutChanges)
{
    const TerminalSize sizes[] = {
        { 80, 25},
        { 60, 20},
        { 80, 25},
        {120, 40},
        { 79, 25},
        { 80, 24},
        { 60, 20},
        { 90, 27},
    };
    for (const DepthCase& c : kDepths) {
        SCOPED_TRACE(c.name);
        TerminalEncoder encoder({c.depth, c.ice, true});
        const VideoMemory video = Showcase()[0];
        TestTerminal terminal(kColumns, kRows);
        for (const TerminalSize& size : sizes) {
            SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
            terminal.Resize(size.columns, size.rows);
            // Whatever the terminal showed before the resize is gone from view.
            terminal.Write("\x1b[Hgarbage\x1b[99;99Hgarbage");
            const TerminalLayout layout = PlaceScreen(size, {});
            std::string out;
            encoder.Encode(video, {}, layout, out);
            terminal.Write(out);
            ASSERT_EQ(LayoutMismatch(terminal, video, layout, c.depth, c.ice), "");
            out.clear();
            encoder.Encode(video, {}, layout, out);
            EXPECT_EQ(out, "") << "repainted twice";
        }
    }
}

TEST(TerminalEncoder, ShowsTheConsoleCursorOnlyWhereItIsVisible)
{
    struct Case {
        const char* name;
        TerminalSize size;
        CursorState cursor;
        // The layout follows the cursor, as it does at the prompt, or is
        // the centred one of the show.
        bool followed;
        bool visible;
        int16_t column, row; // on the terminal
    };
    const Case cases[] = {
        {                      "hidden",  {80, 25}, {false, 5, 5},  true, false,  0,  0},
        {               "at the prompt",  {80, 25}, {true, 50, 1},  true,  true, 50,  1},
        {                     "centred", {100, 29}, {true, 1, 25},  true,  true, 11, 27},
        { "a short terminal follows it",  {80, 24}, {true, 1, 25},  true,  true,  1, 23},
        {     "a narrow one follows it",  {40, 12}, {true, 51, 1},  true,  true, 40,  1},
        {    "one that fits the cursor",  {60, 20}, {true, 48, 1},  true,  true, 48,  1},
        {   "below a centred short one",  {80, 24}, {true, 1, 25}, false, false,  0,  0},
        {"left of a centred narrow one",  {60, 20}, {true, 5, 10}, false, false,  0,  0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEncoder encoder({ColourDepth::Ansi16, false, true});
        TestTerminal terminal(c.size.columns, c.size.rows);
        const TerminalLayout layout = PlaceScreen(c.size, c.followed ? c.cursor : CursorState{});
        std::string out;
        encoder.Encode(Animation(5, 1)[0], c.cursor, layout, out);
        terminal.Write(out);
        EXPECT_EQ(terminal.CursorVisible(), c.visible);
        if (c.visible) {
            EXPECT_EQ(terminal.CursorColumn(), c.column);
            EXPECT_EQ(terminal.CursorRow(), c.row);
        }
        // Moving only the cursor a cell, in the same layout, sends a move
        // and nothing else.
        if (c.visible) {
            const int16_t step = c.cursor.column > layout.first_column ? -1 : 1;
            const CursorState moved{true, static_cast<int16_t>(c.cursor.column + step),
                                    c.cursor.row};
            out.clear();
            encoder.Encode(Animation(5, 1)[0], moved, layout, out);
            terminal.Write(out);
            EXPECT_EQ(terminal.CursorColumn(), c.column + step);
            EXPECT_LT(out.size(), 30u);
        }
    }
}

} // namespace
} // namespace textdemo
