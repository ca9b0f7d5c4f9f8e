// The delay entry: lines read from standard input and parsed as a signed
// 32-bit number, checked against the C library's reading of the same text.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/delay_entry.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What the entry should be, from strtoll on the text without its blanks.
void CheckEntry(const std::string& line)
{
    using textdemo::EntryKind;
    const textdemo::DelayEntry entry = textdemo::ParseDelayEntry(line);
    if (line.size() > textdemo::kLongestEntry) {
        if (entry.kind != EntryKind::Invalid) {
            std::abort();
        }
        return;
    }
    std::size_t first = 0;
    std::size_t last = line.size();
    while (first < last && IsBlank(line[first])) {
        ++first;
    }
    while (last > first && IsBlank(line[last - 1])) {
        --last;
    }
    const std::string text = line.substr(first, last - first);
    if (text.empty()) {
        if (entry.kind != EntryKind::Blank) {
            std::abort();
        }
        return;
    }
    std::size_t digits = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    bool well_formed = digits < text.size();
    for (std::size_t k = digits; k < text.size(); ++k) {
        well_formed = well_formed && IsDigit(text[k]);
    }
    if (!well_formed) {
        if (entry.kind != EntryKind::Invalid) {
            std::abort();
        }
        return;
    }
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    const bool fits = errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
    if (fits != (entry.kind == EntryKind::Number)) {
        std::abort();
    }
    if (fits && entry.value != value) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    CheckEntry(input);

    // Line by line, as the prompt reads standard input.
    std::istringstream in(input);
    std::size_t consumed = 0;
    while (std::optional<std::string> line = textdemo::ReadEntryLine(in)) {
        if (line->size() > textdemo::kLongestEntry) {
            std::abort();
        }
        CheckEntry(*line);
        consumed += line->size();
        if (consumed > size) {
            std::abort();
        }
    }
    return 0;
}
