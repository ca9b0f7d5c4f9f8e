#include "platform/line_editor.h"

#include "platform/code_page.h"
#include "platform/delay_entry.h"
#include "platform/machine.h"

namespace textdemo {

namespace {

// The console's line input holds 127 characters and the line end.
inline constexpr std::size_t kLongestLine = 127;

} // namespace

LineEditor::Result LineEditor::Feed(std::string& typed)
{
    std::size_t used = 0;
    Result result = Result::More;
    while (used < typed.size() && result == Result::More) {
        const auto c = static_cast<uint8_t>(typed[used]);
        // What is typed past the console's line length is dropped, so only
        // its count is kept; past the bound the entry is invalid at once.
        if (c != '\r' && c != '\n' && typed_bytes_ + used >= kLongestEntry) {
            result = Result::TooLong;
            break;
        }
        if (c == '\r' || c == '\n') {
            ConsolePutText(console_, "\r\n");
            ++used;
            result = Result::Done;
        } else if (c == 0x03) {
            ++used;
            result = Result::Interrupt;
        } else if (c == 0x04) {
            ++used;
            if (line_.empty()) {
                result = Result::EndOfInput;
            }
        } else if (c == 0x7F || c == '\b') {
            ++used;
            if (!line_.empty()) {
                line_.pop_back();
                ConsolePutText(console_, "\b \b");
            }
        } else if (c == 0x1B) {
            // ESC [ ... final, ESC O x, or a lone ESC.
            std::size_t end = used + 1;
            if (end < typed.size() && (typed[end] == '[' || typed[end] == 'O')) {
                bool csi = typed[end] == '[';
                ++end;
                while (csi && end < typed.size() &&
                       (static_cast<uint8_t>(typed[end]) < 0x40 ||
                        static_cast<uint8_t>(typed[end]) > 0x7E)) {
                    ++end;
                }
                if (end >= typed.size()) {
                    break;
                }
                ++end;
            }
            used = end;
        } else if (c < 0x20) {
            ++used;
        } else {
            // One character, as UTF-8.
            std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (used + length > typed.size()) {
                break;
            }
            char32_t code_point = length == 1 ? c : c & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) {
                code_point = code_point << 6 | (static_cast<uint8_t>(typed[used + k]) & 0x3F);
            }
            used += length;
            int16_t code = c < 0x80 ? c : Cp437FromCodePoint(code_point);
            if (code < 0) {
                code = '?';
            }
            if (line_.size() < kLongestLine) {
                line_.push_back(static_cast<char>(code));
                ConsolePutChar(console_, static_cast<uint8_t>(code));
            }
        }
    }
    typed.erase(0, used);
    typed_bytes_ += used;
    // What is left is the start of a character or an escape sequence; one
    // that never ends must not grow without bound either.
    if (result == Result::More && typed_bytes_ + typed.size() > kLongestEntry) {
        result = Result::TooLong;
    }
    return result;
}

} // namespace textdemo
