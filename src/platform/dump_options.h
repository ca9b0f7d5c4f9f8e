#pragma once

// The records that tests compare: every frame's video memory and the
// speaker's frequency.

#include <string>

namespace textdemo {

class CommandLine;

struct DumpOptions {
    std::string frames_path;
    std::string speaker_log_path;
    friend bool operator==(const DumpOptions&, const DumpOptions&) = default;
};

// --frames and --speaker-log.
void AddDumpOptions(CommandLine& line, DumpOptions& options);

} // namespace textdemo
