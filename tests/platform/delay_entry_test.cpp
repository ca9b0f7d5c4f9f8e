/*
 * Checks the two steps between typed text and a delay: ReadEntryLine takes one line of limited
 * length from a stream, and ParseDelayEntry sorts a line into number, blank or invalid. The tests
 * walk tables of cases under SCOPED_TRACE, so a failure shows which row it came from. Both steps
 * share the limit kLongestEntry: a line of exactly that many bytes is accepted, and one byte more
 * is refused.
 */
#include "platform/delay_entry.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace textdemo {
namespace {

// Blanks, tabs and a carriage return may surround the number, but anything else left over makes
// the whole line invalid. The limits are exact: 2147483647 is a number, while 2147483648 is
// invalid rather than wrapped or clamped.
TEST(ParseDelayEntry, ReadsOneSigned32BitWholeNumber)
{
    struct Case {
        const char* line;
        EntryKind kind;
        int32_t value;
    };
    const Case cases[] = {
        {                    "200",  EntryKind::Number,        200},
        {               "  150\t ",  EntryKind::Number,        150},
        {                  "200\r",  EntryKind::Number,        200},
        {                     "+7",  EntryKind::Number,          7},
        {                    "-12",  EntryKind::Number,        -12},
        {                      "0",  EntryKind::Number,          0},
        {                    "007",  EntryKind::Number,          7},
        {             "2147483647",  EntryKind::Number, 2147483647},
        {            "-2147483648",  EntryKind::Number,  INT32_MIN},
        {                       "",   EntryKind::Blank,          0},
        {                  "   \t",   EntryKind::Blank,          0},
        {                    "abc", EntryKind::Invalid,          0},
        {                  "12abc", EntryKind::Invalid,          0},
        {                    "1 2", EntryKind::Invalid,          0},
        {                    "1.5", EntryKind::Invalid,          0},
        {                      "-", EntryKind::Invalid,          0},
        {                    "+-1", EntryKind::Invalid,          0},
        {                   "0x10", EntryKind::Invalid,          0},
        {             "2147483648", EntryKind::Invalid,          0},
        {            "-2147483649", EntryKind::Invalid,          0},
        {"99999999999999999999999", EntryKind::Invalid,          0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        DelayEntry entry = ParseDelayEntry(c.line);
        EXPECT_EQ(entry.kind, c.kind);
        // The zeros in the blank and invalid rows only fill the table; the value is compared for
        // numbers alone.
        if (c.kind == EntryKind::Number) {
            EXPECT_EQ(entry.value, c.value);
        }
    }
}

// The bound counts bytes, not digits that matter. With kLongestEntry - 1 zeros and a 7 the line
// just fits; one more zero leaves the value at 7 but makes the line invalid.
TEST(ParseDelayEntry, ALinePastTheBoundIsInvalidWhateverItHolds)
{
    struct Case {
        const char* name;
        std::string line;
        EntryKind kind;
    };
    const Case cases[] = {
        {   "leading zeros up to the bound", std::string(kLongestEntry - 1, '0') + "7",
         EntryKind::Number                                                                                },
        {"leading zeros one past the bound",     std::string(kLongestEntry, '0') + "7",
         EntryKind::Invalid                                                                               },
        {          "blanks up to the bound",     std::string(kLongestEntry,       ' '),   EntryKind::Blank},
        {       "blanks one past the bound", std::string(kLongestEntry + 1,       ' '), EntryKind::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseDelayEntry(c.line).kind, c.kind);
    }
}

TEST(ReadEntryLine, ReadsLinesAndStopsAtTheBound)
{
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::optional<std::string>> lines; // then the end of input
        std::string left;                              // unread after the last
    };
    const std::string longest(kLongestEntry, '1');
    const Case cases[] = {
        { "lines with either line end",    "200\r\n\n 7 \n", {"200", "", " 7 "},        ""},
        {"a last line without its end",            "12\n34",       {"12", "34"},        ""},
        {                    "nothing",                  "",                 {},        ""},
        {           "the longest line",   longest + "\n5\n",     {longest, "5"},        ""},
 // Unset at once; the rest of the line stays unread.
        {    "one byte past the bound", longest + "23\n5\n",     {std::nullopt}, "23\n5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        for (const std::optional<std::string>& expected : c.lines) {
            EXPECT_EQ(ReadEntryLine(in), expected);
        }
        // back() asks whether the last expected line is set, so an empty line counts as read.
        // After an unset one the extra read is skipped, since it would consume the bytes that the
        // check of what is left needs.
        if (c.lines.empty() || c.lines.back()) {
            EXPECT_EQ(ReadEntryLine(in), std::nullopt) << "the end of input";
        }
        // Reading the stream's buffer directly keeps blanks and line ends, and works after a read
        // has hit the end. In the last case the 2 that breaks the bound must still be there.
        std::string left(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(left, c.left);
    }
}

} // namespace
} // namespace textdemo
