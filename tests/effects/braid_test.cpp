#include "effects/braid.h"

#include <gtest/gtest.h>

#include <string>

#include "layers/system_layers.h"

namespace textdemo {
namespace {

constexpr const char* kShowTextA = "wenn sie das lesen, haben sie brix verstanden als er sagte, "
                                   "dass es in der textmode compo ein sizelimit gibt";
constexpr const char* kShowTextB = "vote for us - vote for us - vote for us - vote NOT for us - "
                                   "vote for moorfest - vote for deine mutter";

// Rows of the two waves for columns 1..20; the pattern repeats every 20.
constexpr int16_t kRowA[20] = {9, 9, 10, 10, 10, 10, 10, 9, 9, 8, 7, 7, 6, 6, 6, 6, 6, 7, 7, 8};
constexpr int16_t kRowB[20] = {7, 7, 6, 6, 6, 6, 6, 7, 7, 8, 9, 9, 10, 10, 10, 10, 10, 9, 9, 8};

int16_t RowA(int x)
{
    return kRowA[(x - 1) % 20];
}
int16_t RowB(int x)
{
    return kRowB[(x - 1) % 20];
}

// Runs one step with the given counter value after it (and so s = counter div 5).
void StepTo(int16_t counter)
{
    BraidCounter = static_cast<int16_t>(counter + 1);
    BraidStep();
    ASSERT_EQ(BraidCounter, counter);
}

int16_t CharAt(int x, int y)
{
    return BraidLayer.Chars[CellIndex(static_cast<int16_t>(x), static_cast<int16_t>(y))];
}
int16_t ColourAt(int x, int y)
{
    return BraidLayer.Colours[CellIndex(static_cast<int16_t>(x), static_cast<int16_t>(y))];
}

TEST(Braid, TextsFollowMirroredWavesThroughTheBand)
{
    BraidInit(std::string(80, 'a'), std::string(80, 'b'));
    StepTo(0);
    for (int x = 1; x <= kColumns; ++x) {
        SCOPED_TRACE(x);
        const bool crossing = x % 10 == 0;
        for (int y = 1; y <= kRows; ++y) {
            int16_t want_char = 'A';
            int16_t want_colour = 0;
            if (y < 6 || y > 10) {
                want_char = kTransparent;
                want_colour = kClearColour;
            } else if (crossing && y == 8) {
                // The second text is in front at every other crossing.
                const bool b_in_front = x % 20 == 10;
                want_char = b_in_front ? 'b' : 'a';
                want_colour = b_in_front ? 11 : 13;
            } else if (y == RowB(x)) {
                want_char = 'b';
                want_colour = 11;
            } else if (y == RowA(x)) {
                want_char = 'a';
                want_colour = 13;
            }
            ASSERT_EQ(CharAt(x, y), want_char) << "row " << y;
            ASSERT_EQ(ColourAt(x, y), want_colour) << "row " << y;
        }
    }
}

TEST(Braid, FirstStepBringsBothTextsInAtTheLastColumn)
{
    BraidInit(kShowTextA, kShowTextB);
    EXPECT_EQ(BraidTextA.length, 108);
    EXPECT_EQ(BraidTextB.length, 101);
    // Blank, no band, until the first step.
    EXPECT_EQ(CharAt(40, 8), kTransparent);

    BraidStep();
    EXPECT_EQ(BraidCounter, 399);
    // Column 80 is a crossing: both first letters land on row 8, and the
    // second text, reaching its first crossing, wins.
    EXPECT_EQ(CharAt(80, 8), 'v');
    EXPECT_EQ(ColourAt(80, 8), 11);
    for (int x = 1; x <= kColumns; ++x) {
        for (int y = 6; y <= 10; ++y) {
            if (x == 80 && y == 8) {
                continue;
            }
            ASSERT_EQ(CharAt(x, y), 'A') << x << "," << y;
            ASSERT_EQ(ColourAt(x, y), 0) << x << "," << y;
        }
    }
}

TEST(Braid, TakesTurnsAtTheCrossingsItReaches)
{
    struct Case {
        const char* name;
        int16_t counter; // after the step; the texts start at column counter div 5 + 1
        std::string text_b;
        const char* front; // who shows at columns 10, 20, ..., 80: a, b or the band (-)
    };
    std::string spaced(80, 'b');
    spaced[9] = ' ';
    const Case cases[] = {
        {        "all eight crossings",  0, std::string(80,       'b'), "babababa" },
        { "a space passes its turn on",  0,         spaced, "aabababa"           },
        {      "a shorter second text",  0, std::string(25,       'b'), "baaaaaaa"},
        {"texts entering at column 15", 70, std::string(80,       'b'), "-bababab"                             },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BraidInit(std::string(80, 'a'), c.text_b);
        StepTo(c.counter);
        std::string front;
        for (int x = 10; x <= 80; x += 10) {
            const int16_t ch = CharAt(x, 8);
            front += ch == 'A' ? '-' : static_cast<char>(ch);
        }
        EXPECT_EQ(front, c.front);
    }
}

TEST(Braid, ScrollStandsStillWhileTheCounterCrossesZero)
{
    // Character i stands at column s + i, with s = counter div 5 truncated.
    std::string text_a;
    for (int i = 1; i <= 108; ++i) {
        text_a += static_cast<char>('!' + i);
    }
    struct Case {
        int16_t counter;
        int first_char_in_column_1; // 0: column 1 holds only the band
    };
    const Case cases[] = {
        { 400,  0},
        {   5,  0},
        {   4,  1},
        {   0,  1},
        {  -4,  1},
        {  -5,  2},
        {-450, 91}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        BraidInit(text_a, "");
        StepTo(c.counter);
        const int16_t want = c.first_char_in_column_1 == 0
                                 ? 'A'
                                 : static_cast<int16_t>('!' + c.first_char_in_column_1);
        EXPECT_EQ(CharAt(1, RowA(1)), want);
    }
}

} // namespace
} // namespace textdemo
