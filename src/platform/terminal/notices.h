#pragma once

// The lines the terminal shows under the prompt until the show begins, when
// something about the terminal may spoil it. Pure.

#include <cstdint>
#include <string>

namespace textdemo {

// Whether the locale in effect, by the variables' usual precedence (LC_ALL,
// then LC_CTYPE, then LANG; unset or empty ones are skipped), uses UTF-8.
// Null stands for an unset variable; with none set the locale is "C".
bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang);

// The notice that the terminal is smaller than the screen, worded to fit in
// `width` columns: the longest wording that fits, else the shortest cut.
std::string SmallTerminalNotice(int16_t columns, int16_t rows, int16_t width);

// The notice that the locale is not UTF-8, fitted to `width` the same way.
std::string LocaleNotice(int16_t width);

} // namespace textdemo
