#pragma once

// The show's own options: the delay prompt's answer, the random seed, and
// the stretch of the show that is played or captured, with what the schedule
// tells of the show's scenes to check them against.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace textdemo {

class CommandLine;

// A stretch of the show's frames, counted from 1 as the records of the frame
// dump, both ends included.
struct FrameClip {
    uint32_t first = 0;
    uint32_t last = 0;
    friend bool operator==(const FrameClip&, const FrameClip&) = default;
};

struct ShowOptions {
    // Entered at the calibration prompt as if typed; unset: read the console.
    std::optional<std::string> delay_entry;
    // Seeds the random source instead of the time of day.
    std::optional<uint32_t> seed;
    // The frames of a whole show, which the show's schedule knows, for the
    // estimate of how far a render has got and the bounds of a clip; 0: not
    // known.
    uint32_t show_frames = 0;
    // The frames of each scene of a whole show, in order (for --clip
    // scene:N); empty: not known.
    std::vector<uint32_t> scene_frames;
    // The name of each of those scenes, in the same order (for --clip
    // scene:NAME, --list-scenes and the page's marks).
    std::vector<std::string> scene_names;
    // Only this stretch of the show goes into the video, the page, the
    // recording and the WAV, picture and sound together; unset: the whole run.
    std::optional<FrameClip> clip;
    friend bool operator==(const ShowOptions&, const ShowOptions&) = default;
};

// --delay, --seed, --list-scenes and --clip. The scenes' frames and names
// must be in `options` already: the help and the checks name them.
void AddShowOptions(CommandLine& line, ShowOptions& options);

} // namespace textdemo
