#include "platform/delay_entry.h"

#include <gtest/gtest.h>

namespace textdemo {
namespace {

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
        if (c.kind == EntryKind::Number) {
            EXPECT_EQ(entry.value, c.value);
        }
    }
}

} // namespace
} // namespace textdemo
