#pragma once

// The web page capture: one self-contained HTML file that plays what the
// show showed, with its tune, in a browser, from disk.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/raster/font.h"
#include "platform/web/page_stream.h"

namespace textdemo {

// The whole page for a recording: the player's markup, style and script with
// the font, the palette, the scenes (named by scene_names, the show's from
// scene 1 on, where it has them) and the compressed stream filled in. Unset if
// compression fails.
std::optional<std::string> BuildPage(const PageRecording& recording, uint64_t end_us,
                                     const Font& font, bool ice,
                                     std::span<const std::string> scene_names);

// Records the run and writes the page when the run ends. The page is written
// under a temporary name beside FILE (beside a symlink's target) and renamed
// over it only once complete, so a failed run never leaves half a page; a
// pipe, FIFO or device named as FILE is written through. A run that ends
// before the first frame (the clip's, with `clip`) writes no page. The marks
// of the scenes carry `scene_names`. Null, after a message, if the page
// cannot be made at FILE.
std::unique_ptr<CaptureSink> MakeHtmlSink(const std::string& path, const Font& font, bool ice,
                                          bool clip, std::vector<std::string> scene_names);

} // namespace textdemo
