/*
 * Registers two file options under one help heading and hands over the fields that receive their
 * paths; no file is opened here.
 */
#include "platform/dump_options.h"

#include "platform/command_line.h"

namespace textdemo {

void AddDumpOptions(CommandLine& line, DumpOptions& options)
{
    // Both options carry the same group name, which the help prints as their common heading.
    const std::string group = "Testing";
    line.AddFile({group, "--frames", "FILE",
                  "Write the 4000 bytes of video memory of every frame to FILE, one after "
                  "another (FILE is replaced)"},
                 options.frames_path);
    line.AddFile({group, "--speaker-log", "FILE",
                  "Write the speaker's frequency in Hz (0: silent) at the end of every frame"},
                 options.speaker_log_path);
}

} // namespace textdemo
