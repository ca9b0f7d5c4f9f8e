#pragma once

// PNG snapshots of the screen at chosen frames, as the VGA drew it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture.h"
#include "platform/options.h"
#include "platform/raster/font.h"

namespace textdemo {

// The picture of a 4:3 monitor, for --snapshot-aspect 4:3.
inline constexpr int kMonitorSnapshotWidth = 1440;
inline constexpr int kMonitorSnapshotHeight = 1080;

// "N:FILE" with N a frame number from 1 and FILE not empty; unset otherwise.
std::optional<SnapshotRequest> ParseSnapshotRequest(std::string_view argument);

// Writes each request's PNG when its frame is drawn: the raster with blinking
// text in its visible phase, at the raster's size or, for FourThree, at
// 1440x1080 with every VGA pixel a sharp block. With `crt`, as the tube drew
// it: at 1440x1080 for FourThree, at twice the raster's size otherwise (a
// beam needs rows to be drawn across). Null, after a message, if a file's
// folder cannot be written to. Close reports the frames the show never
// reached.
std::unique_ptr<CaptureSink> MakeSnapshotSink(std::vector<SnapshotRequest> requests,
                                              const Font& font, bool ice, PictureAspect aspect,
                                              std::optional<CrtShape> crt = std::nullopt);

} // namespace textdemo
