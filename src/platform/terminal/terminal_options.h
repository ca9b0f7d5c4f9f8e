#pragma once

// The terminal's options: its colours and the recording of what it is sent.

#include <cstdint>
#include <string>

namespace textdemo {

class CommandLine;

enum class ColourDepth : uint8_t { Auto, Ansi16, Palette256, TrueColour };

struct TerminalOptions {
    ColourDepth colours = ColourDepth::Auto;
    std::string record_path;
    friend bool operator==(const TerminalOptions&, const TerminalOptions&) = default;
};

void AddTerminalOptions(CommandLine& line, TerminalOptions& options);

} // namespace textdemo
