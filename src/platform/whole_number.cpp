#include "platform/whole_number.h"

namespace textdemo {

std::optional<uint64_t> ParseWholeNumber(std::string_view text, uint64_t largest)
{
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<uint64_t>(c - '0');
        // Checked before it is formed, so a long run of digits cannot wrap.
        if (value > (largest - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

} // namespace textdemo
