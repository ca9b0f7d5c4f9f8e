#pragma once

// The snapshots' options: which frames to write as PNGs, and their shape.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/raster/picture_shape.h"

namespace textdemo {

class CommandLine;

// One PNG of the screen as it stands at frame `frame` (counted from 1, as
// the records of the frame dump).
struct SnapshotRequest {
    uint32_t frame = 0;
    std::string path;
    friend bool operator==(const SnapshotRequest&, const SnapshotRequest&) = default;
};

struct SnapshotOptions {
    std::vector<SnapshotRequest> requests;
    PictureAspect aspect = PictureAspect::Square;
    friend bool operator==(const SnapshotOptions&, const SnapshotOptions&) = default;
};

void AddSnapshotOptions(CommandLine& line, SnapshotOptions& options);

} // namespace textdemo
