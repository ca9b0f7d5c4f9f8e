/*
 * Checks the scrolling credits: first the fixed shape of the text table, then the picture that the
 * scroll makes of it. CreditsInit sets the clock to -25 and CreditsStep adds one per frame; the
 * tests read the result back from the shared CreditsLayer. Line i enters on row 25 when the clock
 * reaches 20 * i and climbs one row every 20 ticks. CreditsDone turns true at clock 3000, after
 * the last line has left the top.
 */
#include "effects/credits.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "layers/system_layers.h"

namespace textdemo {
namespace {

// Columns are 1-based, so column x ends up at index x - 1 of the returned string.
std::string RowText(int16_t y)
{
    std::string text;
    for (int16_t x = 1; x <= kColumns; ++x) {
        text += static_cast<char>(CreditsLayer.Chars[CellIndex(x, y)]);
    }
    return text;
}

bool LayerIsBlank()
{
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        if (CreditsLayer.Chars[cell] != kTransparent) {
            return false;
        }
    }
    return true;
}

TEST(Credits, TextHasTheFixedShape)
{
    const std::set<int> empty_lines = {2,  5,  6,  8,  11, 12,  14,  17,  18,  20,  23, 24, 26,
                                       28, 29, 35, 38, 43, 45,  51,  57,  60,  64,  66, 69, 70,
                                       75, 79, 84, 92, 96, 102, 104, 108, 114, 116, 120};
    ASSERT_EQ(empty_lines.size(), 37U);

    int longest = 0;
    int umlaut_lines = 0;
    for (int i = 1; i <= kCreditsLines; ++i) {
        SCOPED_TRACE(i);
        const ShortString& line = CreditsText[static_cast<std::size_t>(i - 1)];
        // Checked both ways: a listed line that has text fails, and so does an unlisted line that
        // is empty.
        EXPECT_EQ(line.length == 0, empty_lines.count(i) == 1);
        longest = std::max<int>(longest, line.length);
        int umlauts = 0;
        for (std::size_t k = 1; k <= line.length; ++k) {
            // At counts from 1, so the loop includes line.length itself.
            const uint8_t code = line.At(k);
            if (code >= 0x80) {
                // ISO 8859-1 umlauts only: a stray UTF-8 sequence or any
                // other high byte would show as the wrong glyph.
                const std::string_view umlaut_codes = "\xE4\xF6\xFC\xC4\xD6\xDC";
                EXPECT_NE(umlaut_codes.find(static_cast<char>(code)), std::string_view::npos)
                    << "byte " << int{code};
                ++umlauts;
            } else {
                EXPECT_TRUE(code >= 32 && code < 127) << "byte " << int{code};
            }
        }
        // With at most one umlaut per line, each line adds 0 or 1 below, which is what makes
        // umlaut_lines a count of lines.
        EXPECT_LE(umlauts, 1);
        umlaut_lines += umlauts;
    }
    EXPECT_EQ(longest, 53);
    EXPECT_EQ(umlaut_lines, 4);
}

TEST(Credits, ScrollsUpOneRowEvery20FramesAndEndsAtClock3000)
{
    CreditsInit();
    EXPECT_EQ(CreditsClock, -25);
    const ShortString& first = CreditsText[0];
    // Centring rule: a line of length n starts at column 41 - n div 2, so 53 characters start at
    // 41 - 26 = 15.
    const int16_t first_column = static_cast<int16_t>(41 - first.length / 2);
    for (int frame = 1; frame <= 3025; ++frame) {
        // The scene asks before every frame.
        ASSERT_FALSE(CreditsDone()) << frame;
        CreditsStep();
        ASSERT_EQ(CreditsClock, frame - 25);
        if (frame <= 44 || frame >= 3005) {
            ASSERT_TRUE(LayerIsBlank()) << frame;
        }
        // Clocks 20 and 39, the first and last tick of scroll position 1, must show the same
        // picture.
        if (frame == 45 || frame == 64) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(RowText(25).substr(static_cast<std::size_t>(first_column - 1), first.length),
                      first.View());
            EXPECT_EQ(CreditsLayer.Colours[CellIndex(first_column, 25)], 15);
            EXPECT_EQ(CreditsLayer.Chars[CellIndex(static_cast<int16_t>(first_column - 1), 25)],
                      kTransparent);
            EXPECT_EQ(RowText(24), std::string(80, ' '));
        }
        if (frame == 65) {
            // Line 1 has climbed a row; line 2, empty, stands below it.
            EXPECT_EQ(CreditsLayer.Chars[CellIndex(first_column, 24)], first.At(1));
            EXPECT_EQ(RowText(25), std::string(80, ' '));
        }
        // Clocks 2960 and 2979, both scroll position 148: the last line is on row 1 and nothing
        // follows it.
        if (frame == 2985 || frame == 3004) {
            SCOPED_TRACE(frame);
            const ShortString& last = CreditsText[kCreditsLines - 1];
            const auto column = static_cast<std::size_t>(41 - last.length / 2);
            EXPECT_EQ(RowText(1), std::string(column - 1, ' ') + std::string(last.View()) +
                                      std::string(80 - (column - 1) - last.length, ' '));
            for (int16_t y = 2; y <= kRows; ++y) {
                EXPECT_EQ(RowText(y), std::string(80, ' ')) << y;
            }
        }
    }
    EXPECT_EQ(CreditsClock, 3000);
    EXPECT_TRUE(CreditsDone());
}

TEST(Credits, LongestLineIsCentredInColumns15To67)
{
    int longest = 0;
    for (int i = 1; i <= kCreditsLines; ++i) {
        if (CreditsText[static_cast<std::size_t>(i - 1)].length == 53) {
            longest = i;
            break;
        }
    }
    // Stops the test if no line has 53 characters; otherwise the index below would be 0 - 1.
    ASSERT_NE(longest, 0);
    const ShortString& line = CreditsText[static_cast<std::size_t>(longest - 1)];

    // Line i stands on row 25 at scroll position i, so on row 13 at i + 12.
    CreditsInit();
    // One tick short, because CreditsStep advances the clock before drawing. The step then lands
    // exactly on scroll position longest + 12.
    CreditsClock = static_cast<int16_t>((longest + 12) * 20 - 1);
    CreditsStep();
    const std::string row = RowText(13);
    EXPECT_EQ(row.substr(0, 14), std::string(14, ' '));
    EXPECT_EQ(row.substr(14, 53), line.View());
    EXPECT_EQ(row.substr(67), std::string(13, ' '));
}

} // namespace
} // namespace textdemo
