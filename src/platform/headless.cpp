/*
 * Provides the screen for runs without a display: key presses follow from a number fixed at
 * construction, and lines come from standard input and are echoed into the emulated console.
 */
#include "platform/backend.h"

#include <iostream>

#include "platform/delay_entry.h"
#include "platform/machine.h"

namespace textdemo {

namespace {

// Shows nothing; the keyboard is a script, and the console reads standard
// input.
class HeadlessScreen final : public Screen {
  public:
    explicit HeadlessScreen(uint32_t key_at_frame) : key_at_frame_(key_at_frame) {}

    // With 5, polls 1 to 4 see no key and each later one does.
    bool KeyWaiting(uint32_t poll) override { return key_at_frame_ != 0 && poll >= key_at_frame_; }

    std::optional<std::string> ReadLine(Clock&, TextScreen& console) override
    {
        return ReadEchoedLine(std::cin, console);
    }

  private:
    uint32_t key_at_frame_;
};

} // namespace

std::optional<std::string> ReadEchoedLine(std::istream& in, TextScreen& console)
{
    std::optional<std::string> line = ReadEntryLine(in);
    if (!line) {
        return std::nullopt;
    }
    ConsolePutText(console, *line);
    ConsolePutText(console, "\r\n");
    return line;
}

bool HeadlessInputEnded()
{
    // The flag is set only once a read has run into the end, so it is false before the first read,
    // even on empty input.
    return std::cin.eof();
}

std::unique_ptr<Screen> MakeHeadlessScreen(uint32_t key_at_frame)
{
    return std::make_unique<HeadlessScreen>(key_at_frame);
}

} // namespace textdemo
