/*
 * Declares the terminal's two command-line options, a colour depth and a recording path, tying
 * each to its field of the caller's TerminalOptions.
 */
#include "platform/terminal/terminal_options.h"

#include "platform/command_line.h"

namespace textdemo {

void AddTerminalOptions(CommandLine& line, TerminalOptions& options)
{
    // Both options below carry this one string, so they stay in the same group if it is reworded.
    const std::string group = "In the terminal";
    // The alias at the end points at a spelling in the list, not at an enum value: 24bit stands
    // for truecolor, which gives ColourDepth::TrueColour, so renaming that entry means changing
    // the alias too.
    line.AddChoice<ColourDepth>(
        {
            group, "--colors", "DEPTH",
            "Colours to send the terminal: auto (from COLORTERM, TERM and "
            "terminfo), 16, 256 or truecolor, also written 24bit (default: auto)"
    },
        {
            {"auto", ColourDepth::Auto},
            {"16", ColourDepth::Ansi16},
            {"256", ColourDepth::Palette256},
            {"truecolor", ColourDepth::TrueColour},
        },
        options.colours,
        // COLORTERM's other spelling, so that its value can be passed on.
        {{"24bit", "truecolor"}});
    line.AddFile({group, "--record", "FILE.cast",
                  "Record what the terminal shows as an asciicast v2 file (with --headless: on "
                  "the virtual clock; without a terminal: unseen, on the real clock)"},
                 options.record_path);
}

} // namespace textdemo
