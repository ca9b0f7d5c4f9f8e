/*
 * Reads one typed line and classifies it as blank, a signed 32-bit number or invalid.
 * ReadEntryLine takes characters straight from the stream's buffer and ParseDelayEntry judges the
 * text; both hold to the same length limit.
 */
#include "platform/delay_entry.h"

#include <istream>
#include <limits>

namespace textdemo {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

DelayEntry ParseDelayEntry(std::string_view line)
{
    // Measured before trimming, so surrounding blanks count towards the limit.
    if (line.size() > kLongestEntry) {
        return {EntryKind::Invalid, 0};
    }
    while (!line.empty() && IsBlank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && IsBlank(line.back())) {
        line.remove_suffix(1);
    }
    if (line.empty()) {
        return {EntryKind::Blank, 0};
    }
    bool negative = false;
    if (line.front() == '+' || line.front() == '-') {
        negative = line.front() == '-';
        line.remove_prefix(1);
    }
    // A sign alone is no number.
    if (line.empty()) {
        return {EntryKind::Invalid, 0};
    }
    // Accumulate the magnitude in 64 bits and stop as soon as it leaves the
    // 32-bit range, so a long run of digits cannot overflow.
    constexpr int64_t kLargestMagnitude = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (char c : line) {
        if (c < '0' || c > '9') {
            return {EntryKind::Invalid, 0};
        }
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kLargestMagnitude) {
            return {EntryKind::Invalid, 0};
        }
    }
    // The limit is 2147483648, which fits only as a negative: "-2147483648" passes and
    // "2147483648" does not.
    if (!negative && magnitude == kLargestMagnitude) {
        return {EntryKind::Invalid, 0};
    }
    return {EntryKind::Number, static_cast<int32_t>(negative ? -magnitude : magnitude)};
}

std::optional<std::string> ReadEntryLine(std::istream& in)
{
    std::string line;
    std::streambuf* buffer = in.rdbuf();
    for (;;) {
        const int c = buffer->sgetc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            if (line.empty()) {
                return std::nullopt;
            }
            break;
        }
        // The character is only peeked at, so a line of exactly the greatest length still passes
        // when a newline follows; otherwise reading stops with the excess character left in the
        // stream.
        if (c != '\n' && line.size() == kLongestEntry) {
            return std::nullopt;
        }
        buffer->sbumpc();
        if (c == '\n') {
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

} // namespace textdemo
