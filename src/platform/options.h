#pragma once

// What the command line chooses of the machine: which backends stand behind
// the platform interface, and which capture files it writes. Each part is
// declared beside the code that reads it, with the options that fill it;
// the parts hold data only, so the core can carry them all across the seam
// without depending on any backend's code.

#include "platform/audio/audio_options.h"
#include "platform/dump_options.h"
#include "platform/headless_options.h"
#include "platform/raster/picture_options.h"
#include "platform/show_options.h"
#include "platform/snapshot/snapshot_options.h"
#include "platform/terminal/terminal_options.h"
#include "platform/video/video_options.h"
#include "platform/web/page_options.h"
#include "platform/window/window_options.h"

namespace textdemo {

struct PlatformOptions {
    ShowOptions show;
    HeadlessOptions headless;
    // Shared by every picture of the show: the window's, the snapshots', the
    // video's and the page's.
    PictureOptions picture;
    TerminalOptions terminal;
    WindowOptions window;
    AudioOptions audio;
    SnapshotOptions snapshots;
    VideoOptions video;
    PageOptions page;
    DumpOptions dumps;
    friend bool operator==(const PlatformOptions&, const PlatformOptions&) = default;
};

// Thrown by ExitProgram so that the program's end unwinds to main (or to a
// test) instead of calling exit() from deep inside the show.
struct ProgramExit {
    int code;
};

} // namespace textdemo
