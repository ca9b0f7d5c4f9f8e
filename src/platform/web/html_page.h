#pragma once

// The web page capture: one self-contained HTML file that plays the run in a
// browser, from disk, with the show's own engine compiled to WebAssembly.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/options.h"
#include "platform/raster/font.h"
#include "platform/web/page_stream.h"

namespace textdemo {

// The page that plays a recording: the player's markup, style and script
// with the font, the palette, the scenes (named by scene_names, the show's
// from scene 1 on, where it has them) and the compressed stream filled in.
// The tests' fixtures (a test pattern) are such pages. Unset if compression
// fails.
std::optional<std::string> BuildPage(const PageRecording& recording, uint64_t end_us,
                                     const Font& font, bool ice,
                                     std::span<const std::string> scene_names);

// The run a page of the program plays again with the show's own engine: the
// same seed and delay value, and the show's frames first_frame ..
// first_frame + frames - 1 (counted from 1). A clip keeps its own clock, 0
// at its first frame; a run that is not one keeps the show's.
struct PageRun {
    uint32_t seed = 0;
    int32_t delay = 0;
    uint32_t first_frame = 1;
    uint32_t frames = 0;
    bool clip = false;
};

// The page of the program: the player with the engine, compiled to
// WebAssembly, which computes the run's frames and tones as the page opens.
std::string BuildEnginePage(const PageRun& run, const Font& font, bool ice,
                            std::span<const std::string> scene_names);

// Writes the page of the run when it ends. The page is written under a
// temporary name beside FILE (beside a symlink's target) and renamed over it
// only once complete, so a failed run never leaves half a page; a pipe, FIFO
// or device named as FILE is written through. A run that ends before the
// first frame (the clip's, with `clip`) writes no page. The scenes are named
// by `scene_names`. Null, after a message, if the page cannot be made at
// FILE.
std::unique_ptr<CaptureSink> MakeHtmlSink(const std::string& path, const Font& font, bool ice,
                                          std::optional<FrameClip> clip,
                                          std::vector<std::string> scene_names);

} // namespace textdemo
