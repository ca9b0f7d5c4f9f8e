// The terminal's keyboard input at the prompt: bytes as they arrive from the
// terminal, in reads of any size, through the line editor (UTF-8, Backspace,
// escape sequences, Ctrl-C, Ctrl-D, Enter). The first byte of the input sets
// the size of the reads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/delay_entry.h"
#include "platform/line_editor.h"
#include "platform/machine.h"

namespace {

// The console's line holds 127 characters.
inline constexpr std::size_t kLongestLine = 127;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    using Result = textdemo::LineEditor::Result;
    const std::size_t read_size = std::size_t{data[0]} + 1;
    ++data;
    --size;
    textdemo::ResetMachine();
    textdemo::LineEditor editor(textdemo::Machine);
    std::string typed;
    std::size_t at = 0;
    Result result = Result::More;
    while (at < size) {
        const std::size_t count = std::min(read_size, size - at);
        typed.append(reinterpret_cast<const char*>(data + at), count);
        at += count;
        result = editor.Feed(typed);
        if (editor.Line().size() > kLongestLine) {
            std::abort();
        }
        // What waits for the rest of a character or sequence stays bounded.
        if (typed.size() > textdemo::kLongestEntry + read_size) {
            std::abort();
        }
        if (result != Result::More) {
            break;
        }
    }
    if (result == Result::TooLong && at < textdemo::kLongestEntry) {
        std::abort();
    }
    // The cursor stays on the console.
    if (textdemo::Machine.cursor_column < 1 ||
        textdemo::Machine.cursor_column > textdemo::kColumns || textdemo::Machine.cursor_row < 1 ||
        textdemo::Machine.cursor_row > textdemo::kRows) {
        std::abort();
    }
    return 0;
}
