#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace textdemo {

// A whole number written as decimal digits alone (no sign, no blanks), from 0
// to `largest`; unset for anything else.
std::optional<uint64_t> ParseWholeNumber(std::string_view text, uint64_t largest);

} // namespace textdemo
