/*
 * Checks the two decisions behind the notices shown to the user: whether the locale's character
 * set is UTF-8, and which wording of a notice fits a given width. Both are tested through plain
 * arguments, so no case depends on the environment or the terminal that the tests run in.
 */
#include "platform/terminal/notices.h"

#include <gtest/gtest.h>

namespace textdemo {
namespace {

TEST(Notices, LocaleIsUtf8ByTheVariablesPrecedence)
{
    struct Case {
        const char* name;
        // A null pointer stands for a variable that is not set. The first one that is set and not
        // empty decides alone: LC_CTYPE "C" gives false even though LANG names UTF-8.
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool utf8;
    };
    const Case cases[] = {
        {                  "none set",       nullptr, nullptr,            nullptr, false},
        {                    "LANG=C",       nullptr, nullptr,                "C", false},
        {              "LANG=C.UTF-8",       nullptr, nullptr,          "C.UTF-8",  true},
        {       "lower case, no dash",       nullptr, nullptr,       "en_US.utf8",  true},
        {           "with a modifier",       nullptr, nullptr, "de_DE.UTF-8@euro",  true},
        {        "a Latin-1 code set",       nullptr, nullptr, "de_DE.ISO-8859-1", false},
        {      "LC_CTYPE before LANG",       nullptr,     "C",      "en_US.UTF-8", false},
        {  "LC_ALL before all others", "en_US.UTF-8",     "C",                "C",  true},
        {"an empty LC_ALL is skipped",            "", nullptr,      "en_GB.UTF-8",  true},
        {      "a name without a dot",       nullptr, nullptr,            "POSIX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocaleIsUtf8(c.lc_all, c.lc_ctype, c.lang), c.utf8);
    }
}

TEST(Notices, FitTheWidthOfTheTerminal)
{
    // Starts at width 0, where only an empty notice fits.
    for (int16_t width = 0; width <= 80; ++width) {
        SCOPED_TRACE(width);
        EXPECT_LE(SmallTerminalNotice(60, 20, width).size(), static_cast<std::size_t>(width));
        EXPECT_LE(LocaleNotice(width).size(), static_cast<std::size_t>(width));
    }
    // Each width gets the fullest wording that fits, whole.
    EXPECT_EQ(SmallTerminalNotice(79, 25, 79),
              " This terminal is 79x25; the show needs 80x25. Please enlarge it. ");
    // The full wording above takes 66 characters, too many for 60, so the one without the request
    // is chosen, at 47. At width 40 that is too long as well and the 29 characters of the next one
    // fit.
    EXPECT_EQ(SmallTerminalNotice(60, 20, 60), " This terminal is 60x20; the show needs 80x25. ");
    EXPECT_EQ(SmallTerminalNotice(40, 20, 40), " Terminal 40x20, needs 80x25 ");
    EXPECT_EQ(SmallTerminalNotice(20, 10, 20), " 20x10, needs 80x25");
    EXPECT_EQ(LocaleNotice(60), " The locale is not UTF-8; some characters may show wrong. ");
}

} // namespace
} // namespace textdemo
