/*
 * Words the warnings shown under the prompt and decides whether the locale needs one. Each notice
 * lists its wordings from longest to shortest, and Fit returns the first that the width holds.
 * Nothing here reads the environment or the terminal: callers pass the values in.
 */
#include "platform/terminal/notices.h"

#include <cctype>
#include <initializer_list>
#include <string_view>

namespace textdemo {

namespace {

std::string Fit(std::initializer_list<std::string> wordings, int16_t width)
{
    // A negative width counts as 0; cast directly, it would become a huge room that every wording
    // fits.
    const auto room = static_cast<std::size_t>(width < 0 ? 0 : width);
    for (const std::string& wording : wordings) {
        if (wording.size() <= room) {
            return wording;
        }
    }
    // Nothing fits, so the last wording is cut: "needs 80x25" in 5 columns gives "needs".
    return std::string(*(wordings.end() - 1), 0, room);
}

bool NamesUtf8(std::string_view locale)
{
    // "en_US.UTF-8", "C.utf8", "de_DE.UTF-8@euro": the code set follows the dot.
    std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string codeset;
    // Without an '@' the count is huge, and substr stops at the end of the string.
    for (char c : locale.substr(dot + 1, locale.find('@', dot) - dot - 1)) {
        if (c != '-' && c != '_') {
            codeset.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return codeset == "utf8";
}

} // namespace

bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang)
{
    for (const char* value : {lc_all, lc_ctype, lang}) {
        if (value != nullptr && *value != '\0') {
            // The first set value decides alone: LC_ALL=C gives false even when LANG is
            // en_US.UTF-8.
            return NamesUtf8(value);
        }
    }
    return false;
}

std::string SmallTerminalNotice(int16_t columns, int16_t rows, int16_t width)
{
    const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
    return Fit(
        {
            " This terminal is " + size + "; the show needs 80x25. Please enlarge it. ",
            " This terminal is " + size + "; the show needs 80x25. ",
            " Terminal " + size + ", needs 80x25 ",
            " " + size + ", needs 80x25",
            "needs 80x25",
        },
        width);
}

std::string LocaleNotice(int16_t width)
{
    return Fit(
        {
            " The locale is not UTF-8; the show sends UTF-8, some characters may show wrong. ",
            " The locale is not UTF-8; some characters may show wrong. ",
            " Locale not UTF-8: characters may show wrong ",
            " Locale not UTF-8 ",
            "not UTF-8",
        },
        width);
}

} // namespace textdemo
