#pragma once

// The video capture: the screen as the VGA draws it, scaled to the size
// asked, and the speaker's sound, encoded into one MP4, MKV or WebM file as
// the show runs.

#include <memory>

#include "platform/capture.h"
#include "platform/options.h"
#include "platform/raster/font.h"

namespace textdemo {

// On the headless machine every picture lasts the frame's wait, at the
// constant rate that makes, and the show waits for the encoders; on the real
// clock each picture has its own timestamps, and frames are dropped rather
// than holding up the show. Null, after a message on stderr, if the file
// cannot be created.
std::unique_ptr<CaptureSink> MakeVideoSink(const PlatformOptions& options, const Font& font);

} // namespace textdemo
