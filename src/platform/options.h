#pragma once

// What the command line chooses of the machine: which backends stand behind
// the platform interface, and which capture files it writes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/raster/picture_shape.h"

namespace textdemo {

enum class ColourDepth : uint8_t { Auto, Ansi16, Palette256, TrueColour };
enum class AudioMode : uint8_t { Auto, None };

// One PNG of the screen as it stands at frame `frame` (counted from 1, as
// the records of the frame dump).
struct SnapshotRequest {
    uint32_t frame = 0;
    std::string path;
};

// A stretch of the show's frames, counted from 1 as the records of the frame
// dump, both ends included.
struct FrameClip {
    uint32_t first = 0;
    uint32_t last = 0;
    friend bool operator==(const FrameClip&, const FrameClip&) = default;
};

struct PlatformOptions {
    bool headless = false;
    // Entered at the calibration prompt as if typed; unset: read the console.
    std::optional<std::string> delay_entry;
    // Seeds the random source instead of the time of day.
    std::optional<uint32_t> seed;
    std::string frames_path;
    std::string speaker_log_path;
    std::string record_path;
    std::string wav_path;
    // The video capture: picture size, and the encoder's constant-quality
    // setting (unset: the container's default) or a picture kept exactly.
    std::string video_path;
    int video_width = 1440;
    int video_height = 1080;
    // Whether --video-size chose them: a GIF's own default is smaller.
    bool video_size_given = false;
    // The picture in the frame at 4:3 as a monitor showed it, or in square
    // pixels.
    PictureAspect video_aspect = PictureAspect::FourThree;
    std::optional<int> video_quality;
    bool video_lossless = false;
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
    // The font of the pictures (window, snapshots, video, page); empty: the
    // system's default.
    std::string font_path;
    // The self-contained web page that plays the run.
    std::string html_path;
    ColourDepth colours = ColourDepth::Auto;
    bool ice = false;
    AudioMode audio = AudioMode::Auto;
    int volume_percent = 50;
    // Headless: a key is waiting from the key poll of this frame on (counted
    // from 1 over the whole show); 0 means no key is ever pressed.
    uint32_t key_at_frame = 0;
    // Headless: where the virtual clock starts, in microseconds since local
    // midnight; unset: the real time of day.
    std::optional<uint64_t> start_time_of_day_us;
    std::vector<SnapshotRequest> snapshots;
    PictureAspect snapshot_aspect = PictureAspect::Square;
    // The show in a window of its own instead of the terminal.
    bool window = false;
    PictureAspect window_aspect = PictureAspect::FourThree;
    bool fullscreen = false;
    // The pictures of the window and the snapshots as a monitor's tube drew
    // them; unset: exact.
    std::optional<CrtShape> crt;
};

// Thrown by ExitProgram so that the program's end unwinds to main (or to a
// test) instead of calling exit() from deep inside the show.
struct ProgramExit {
    int code;
};

} // namespace textdemo
