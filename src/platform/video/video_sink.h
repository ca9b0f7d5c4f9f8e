#pragma once

// The video capture: the screen as the VGA draws it, scaled to the size
// asked, and the speaker's sound, encoded into one file as the show runs.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/capture.h"
#include "platform/options.h"
#include "platform/raster/font.h"

namespace textdemo {

// On the headless machine every picture lasts the frame's wait, at the
// constant rate that makes; on the real clock each has its own timestamps
// and the encoding runs on a thread of its own, dropping frames rather than
// holding up the show. Null, after a message on stderr, if the file cannot
// be created.
std::unique_ptr<CaptureSink> MakeVideoSink(const PlatformOptions& options, const Font& font);

} // namespace textdemo
