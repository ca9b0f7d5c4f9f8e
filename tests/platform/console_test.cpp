/*
 * Drives the console calls and checks what they leave in the global Machine: the characters and
 * attributes in its video memory and its cursor. The calls take no machine of their own, so the
 * fixture configures the platform before each test. Columns and rows count from 1.
 */
#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/setup/setup.h"

#include <gtest/gtest.h>

#include <string>

#include "support/show_runner.h"

namespace textdemo {
namespace {

// Drops the spaces at the end, so a blank row reads as "".
std::string Row(int16_t row)
{
    std::string text;
    for (int16_t x = 1; x <= kColumns; ++x) {
        text += static_cast<char>(VideoChar(Machine, x, row));
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

class Console : public ::testing::Test {
  protected:
    // A failure here is fatal and keeps the test's body from running.
    void SetUp() override { ASSERT_EQ(ConfigurePlatform(testing::HeadlessOptions()), 0); }
};

TEST_F(Console, ClearFillsSpacesInAttributeSevenAndHomesTheCursor)
{
    // Filled with neither a space nor 7, so a cell that the clearing missed would show.
    Machine.video.fill(0xAB);
    ConsoleGoto(10, 10);
    ConsoleClear();
    for (std::size_t i = 0; i < kVideoBytes; i += 2) {
        ASSERT_EQ(Machine.video[i], ' ');
        ASSERT_EQ(Machine.video[i + 1], 7);
    }
    EXPECT_EQ(Machine.cursor_column, 1);
    EXPECT_EQ(Machine.cursor_row, 1);
}

TEST_F(Console, WritesTextAndNumbersAtTheCursor)
{
    ConsoleGoto(5, 3);
    ConsoleWrite("delay ");
    ConsoleWriteInt(-42);
    ConsoleWriteLine();
    ConsoleWriteInt(2147483647);
    EXPECT_EQ(Row(3), "    delay -42");
    EXPECT_EQ(Row(4), "2147483647");
    EXPECT_EQ(VideoAttribute(Machine, 5, 3), 7);
    // Ten digits from column 1 leave the cursor in column 11.
    EXPECT_EQ(Machine.cursor_column, 11);
    EXPECT_EQ(Machine.cursor_row, 4);
}

TEST_F(Console, OverwritesInPlaceAsTheCalibrationFiguresDo)
{
    ConsoleGoto(1, 1);
    ConsoleWriteInt(123);
    ConsoleGoto(1, 1);
    ConsoleWriteInt(7);
    // Only the 1 is replaced; the shorter number doesn't erase the rest.
    EXPECT_EQ(Row(1), "723");
}

TEST_F(Console, WrapsPastColumn80AndScrollsPastRow25)
{
    ConsoleGoto(79, 1);
    ConsoleWrite("abc");
    EXPECT_EQ(VideoChar(Machine, 80, 1), 'b');
    EXPECT_EQ(Row(2), "c");

    ConsoleClear();
    ConsoleWrite("top");
    ConsoleGoto(1, 25);
    ConsoleWrite("bottom");
    ConsoleWriteLine();
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(Row(24), "bottom");
    EXPECT_EQ(Row(25), "");
    EXPECT_EQ(Machine.cursor_row, 25);
    EXPECT_EQ(VideoAttribute(Machine, 1, 25), 7);

    // Writing the last cell of the screen scrolls at once, as the BIOS does.
    ConsoleGoto(80, 25);
    ConsoleWrite("z");
    // Written in row 25, then moved up by the scroll.
    EXPECT_EQ(VideoChar(Machine, 80, 24), 'z');
    EXPECT_EQ(Machine.cursor_column, 1);
    EXPECT_EQ(Machine.cursor_row, 25);
}

TEST_F(Console, IgnoresCursorMovesOffTheScreen)
{
    ConsoleGoto(3, 4);
    ConsoleGoto(0, 1);
    ConsoleGoto(81, 1);
    ConsoleGoto(1, 26);
    EXPECT_EQ(Machine.cursor_column, 3);
    EXPECT_EQ(Machine.cursor_row, 4);
}

} // namespace
} // namespace textdemo
