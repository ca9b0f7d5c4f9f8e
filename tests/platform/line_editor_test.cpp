/*
 * Drives the line editor as a terminal would: bytes are added to a buffer, Feed consumes them and
 * echoes to the console, and its result says whether to read on. The tests compare the line, the
 * console and what stays in the buffer. The console belongs to the global Machine, so ResetMachine
 * has to run before each editor is made.
 */
#include "platform/line_editor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/delay_entry.h"
#include "platform/machine.h"

namespace textdemo {
namespace {

// Columns count from 1, and trailing blanks are dropped. On a blank row the search gives npos, and
// adding 1 wraps it to 0, so the result is empty.
std::string ConsoleRow(int16_t row)
{
    std::string text;
    for (int16_t column = 1; column <= kColumns; ++column) {
        text.push_back(static_cast<char>(VideoChar(Machine, column, row)));
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Some literals are split in two because a hex escape would swallow a following digit: "\x7f" "3"
// is a backspace and a 3. The bytes C3 A9, even from separate reads, become the single byte 82 in
// both the line and the echo, while a character without a place in the code page becomes a
// question mark.
TEST(LineEditor, EditsAndEchoesTheEntry)
{
    using Result = LineEditor::Result;
    struct Case {
        const char* name;
        std::vector<std::string> feeds; // one read from the terminal each
        Result result;
        std::string line;
        std::string echoed;   // row 1 of the console
        std::string leftover; // typed after the line's end
    };
    const Case cases[] = {
        {              "a number and Enter",{"200\r"},Result::Done,"200",   "200",""                                                                                                        },
        {              "Enter as line feed",              {"7\n"},       Result::Done,     "7",     "7",  ""},
        {                       "backspace",
         {"12\x7f"
         "3\r"},
         Result::Done,
         "13",    "13",
         ""                                                                                                 },
        {                          "Ctrl-H",        {"12\b\b9\r"},       Result::Done,     "9",     "9",  ""},
        {            "backspace on nothing",
         {"\x7f\x7f"
         "5\r"},
         Result::Done,
         "5",     "5",
         ""                                                                                                 },
        {          "arrow keys are ignored", {"1\x1b[D\x1bOA2\r"},       Result::Done,    "12",    "12",  ""},
        {"an arrow key split between reads",   {"1\x1b[", "D2\r"},       Result::Done,    "12",    "12",  ""},
        {     "keys typed after Enter stay",             {"3\rq"},       Result::Done,     "3",     "3", "q"},
        {                    "not finished",               {"12"},       Result::More,    "12",    "12",  ""},
        {     "a character as UTF-8, split",  {"1\xc3", "\xa9\r"},       Result::Done, "1\x82", "1\x82",  ""},
        { "a character the code page lacks",   {"\xe2\x82\xac\r"},       Result::Done,     "?",     "?",  ""},
        {                          "Ctrl-C",           {"12\x03"},  Result::Interrupt,    "12",    "12",  ""},
        {         "Ctrl-D on an empty line",             {"\x04"}, Result::EndOfInput,      "",      "",  ""},
        {      "other controls are ignored",        {"\t1\x01\r"},       Result::Done,     "1",     "1",  ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        LineEditor editor(Machine);
        std::string typed;
        Result result = Result::More;
        for (const std::string& feed : c.feeds) {
            // Added to the buffer, not put in its place, so whatever Feed left there stays ahead
            // of the new bytes.
            typed += feed;
            result = editor.Feed(typed);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(editor.Line(), c.line);
        EXPECT_EQ(ConsoleRow(1), c.echoed);
        EXPECT_EQ(typed, c.leftover);
        // Of these results only Done moves to the next console line; an interrupt or an unfinished
        // entry leaves the cursor unchecked here.
        if (c.result == Result::Done) {
            EXPECT_EQ(Machine.cursor_row, 2) << "Enter ends the console line";
            EXPECT_EQ(Machine.cursor_column, 1);
        }
    }
}

// Of the 200 nines the first 127 are kept and the rest dropped, yet Enter still ends the entry
// normally.
TEST(LineEditor, StopsAtTheConsolesLineLength)
{
    ResetMachine();
    LineEditor editor(Machine);
    std::string typed(200, '9');
    typed += '\r';
    EXPECT_EQ(editor.Feed(typed), LineEditor::Result::Done);
    EXPECT_EQ(editor.Line(), std::string(127, '9'));
}

// This bound counts the bytes typed, not those kept: kLongestEntry nines and Enter are Done
// although the line holds at most 127 of them. The unfinished escape sequence adds nothing to the
// line but uses up the bound all the same, so it cannot hold the prompt forever.
TEST(LineEditor, EndsTheEntryOncePastTheBoundOfALine)
{
    using Result = LineEditor::Result;
    struct Case {
        const char* name;
        std::string typed;
        Result result;
    };
    const Case cases[] = {
        {             "the bound, then Enter",           std::string(kLongestEntry, '9') + "\r",Result::Done                                                                                                },
        {           "one byte past the bound",       std::string(kLongestEntry + 1,        '9'), Result::TooLong},
        {"an escape sequence that never ends", "\x1b[" + std::string(kLongestEntry,        '1'),
         Result::TooLong                                                                                        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        LineEditor editor(Machine);
        std::string typed;
        Result result = Result::More;
        // As the terminal delivers it, a read at a time.
        for (std::size_t at = 0; at < c.typed.size() && result == Result::More; at += 256) {
            // substr shortens the last piece to what remains. The loop stops at the first result
            // other than More, so nothing is fed after the entry has ended.
            typed += c.typed.substr(at, 256);
            result = editor.Feed(typed);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_LE(editor.Line().size(), 127u);
        // The 256 allows for one more read, since a piece is added before Feed can refuse it.
        EXPECT_LE(typed.size(), kLongestEntry + 256) << "what is typed is not piled up";
    }
}

} // namespace
} // namespace textdemo
