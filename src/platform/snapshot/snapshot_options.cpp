/*
 * Registers the two snapshot options on the command line, whose callbacks write into the caller's
 * SnapshotOptions, so that object must live until parsing is done.
 */
#include "platform/snapshot/snapshot_options.h"

#include "platform/command_line.h"
#include "platform/raster/picture_options.h"
#include "platform/snapshot/snapshot_sink.h"

namespace textdemo {

void AddSnapshotOptions(CommandLine& line, SnapshotOptions& options)
{
    const std::string group = "Snapshots";
    line.AddValues(
        {group, "--snapshot", "N:FILE.png",
         "Write frame N (counted from 1, as the records of --frames) as a PNG of the VGA "
         "screen; may be given more than once"},
        "N:FILE.png, N a frame number from 1", ValueKind::NumberedFile,
        [](const std::string& value) { return ParseSnapshotRequest(value).has_value(); },
        [&options](const std::string& value) {
            // Relies on the check above having accepted the value, since an unset result must not
            // be dereferenced. Repeated options append, in the order given.
            options.requests.push_back(*ParseSnapshotRequest(value));
        });
    line.AddChoice<PictureAspect>(
        {group, "--snapshot-aspect", "RATIO",
         "Snapshots with square pixels at 720x400 (1:1, default) or as a 4:3 monitor showed "
         "them, at 1440x1080 (4:3)"},
        AspectChoices(), options.aspect);
}

} // namespace textdemo
