#pragma once

// The show's texts: at most 255 single-byte characters, a length and the
// character codes, stored unchanged.

#include <array>
#include <cstdint>
#include <string_view>

namespace textdemo {

inline constexpr std::size_t kMaxShortString = 255;

struct ShortString {
    uint8_t length = 0;
    std::array<char, kMaxShortString> chars{};

    std::string_view View() const { return {chars.data(), length}; }
    // Character i, counted from 1, as a code 0..255.
    uint8_t At(std::size_t i) const { return static_cast<uint8_t>(chars[i - 1]); }
};

// A longer text is cut to its first 255 characters.
constexpr ShortString MakeShortString(std::string_view text)
{
    ShortString result;
    result.length =
        static_cast<uint8_t>(text.size() < kMaxShortString ? text.size() : kMaxShortString);
    for (std::size_t i = 0; i < result.length; ++i) {
        result.chars[i] = text[i];
    }
    return result;
}

} // namespace textdemo
