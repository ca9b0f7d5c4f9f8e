// The machine of the show compiled to WebAssembly: the platform seam served
// by the page (or node) that loads the module. The text screen, the console
// and the random source are the native machine's own code; what is shown,
// heard and typed crosses to JavaScript through the imports below, and the
// waits for the next frame and for a typed line suspend the module
// (asyncify) until the page resumes it.

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "driver/show.h"
#include "platform/audio/speaker_synth.h"
#include "platform/delay_entry.h"
#include "platform/dos_services.h"
#include "platform/machine.h"
#include "platform/platform.h"

#define TD_IMPORT(name) __attribute__((import_module("env"), import_name(#name)))
#define TD_EXPORT(name) __attribute__((export_name(#name)))

extern "C" {
// A frame's presentation (its 4000 bytes at `video`), the tone at the end
// of a frame, the start of a scene, a change of tone at `elapsed_us`.
TD_IMPORT(td_frame) void td_frame(const uint8_t* video);
TD_IMPORT(td_frame_ended) void td_frame_ended(uint32_t tone_hz);
TD_IMPORT(td_scene) void td_scene();
TD_IMPORT(td_tone) void td_tone(uint32_t frequency_hz, double elapsed_us);
// The console changed; the page may show it.
TD_IMPORT(td_show) void td_show();
TD_IMPORT(td_key_waiting) int32_t td_key_waiting();
// Microseconds since the page started the run, on its real clock.
TD_IMPORT(td_now_us) double td_now_us();
// Suspending: the frame's wait, and one line typed into `line` (at most
// `capacity` bytes; the length, or -1 at the end of input).
TD_IMPORT(td_wait) void td_wait(uint32_t ms);
TD_IMPORT(td_read_line) int32_t td_read_line(char* line, int32_t capacity);
// Ends the run; never returns (the page throws).
TD_IMPORT(td_exit) void td_exit(int32_t code);
}

namespace textdemo {

namespace {

inline constexpr uint64_t kMicrosecondsPerDay = 86'400'000'000;

struct WebRun {
    // The page's clock (the program itself), or the virtual one that jumps
    // to the end of each wait (the run a page plays again, and node's).
    bool real_clock = false;
    // Each frame's wait is handed to the page, which resumes the module when
    // the next frame is due; unset, the show runs flat out.
    bool suspend_waits = false;
    std::optional<uint32_t> seed;
    std::optional<int32_t> entry;
    uint64_t start_tod_us = 0;
    uint64_t virtual_us = 0;
    uint16_t tone_hz = 0;
    std::mt19937 random;
};

WebRun Run;

uint64_t ElapsedUs()
{
    return Run.real_clock ? static_cast<uint64_t>(td_now_us()) : Run.virtual_us;
}

uint64_t TimeOfDayUs()
{
    return (Run.start_tod_us + ElapsedUs()) % kMicrosecondsPerDay;
}

inline constexpr int32_t kLineCapacity = 256;
char Line[kLineCapacity];

// The state of a suspended call stack: what asyncify unwinds into and
// rewinds from. Its first two words bound the space after them.
alignas(16) uint32_t AsyncData[4096];

SpeakerSynth Synth;
float Samples[4096];

} // namespace

void StartPlatform()
{
    td_show();
}

void CopyToVideoMemory(const uint8_t* bytes, std::size_t count)
{
    std::copy(bytes, bytes + std::min(count, kVideoBytes), Machine.video.begin());
}

void HideCursor()
{
    Machine.cursor_visible = false;
}

void ConsoleClear()
{
    ConsoleClearScreen();
    td_show();
}

void ConsoleGoto(int16_t column, int16_t row)
{
    ConsoleMoveCursor(column, row);
}

void ConsoleWrite(std::string_view text)
{
    ConsolePutText(text);
    td_show();
}

void ConsoleWriteInt(int32_t value)
{
    ConsoleWrite(std::to_string(value));
}

void ConsoleWriteLine()
{
    ConsoleWrite("\r\n");
}

int32_t ConsoleReadInt32()
{
    for (;;) {
        std::string line;
        if (Run.entry) {
            line = std::to_string(*Run.entry);
            Run.entry.reset();
            ConsolePutText(line);
            ConsolePutText("\r\n");
        } else {
            // The page echoes the line into the console as it is typed.
            const int32_t length = td_read_line(Line, kLineCapacity);
            if (length < 0 || length > kLineCapacity) {
                line = std::string(kLongestEntry + 1, ' ');
            } else {
                line.assign(Line, static_cast<std::size_t>(length));
            }
        }
        // An empty line is skipped, as the console's read of a number skips
        // line ends while it waits for the first digit.
        const DelayEntry entry = ParseDelayEntry(line);
        if (entry.kind == EntryKind::Number) {
            td_show();
            return entry.value;
        }
        if (entry.kind == EntryKind::Invalid) {
            ConsolePutText(kError106);
            ConsolePutText("\r\n");
            td_show();
            ExitProgram(kInvalidEntryStatus);
        }
    }
}

bool KeyWaiting()
{
    return td_key_waiting() != 0;
}

void DelayMs(uint16_t ms)
{
    if (!Run.real_clock) {
        Run.virtual_us += uint64_t{ms} * 1000;
    }
    if (Run.suspend_waits) {
        td_wait(ms);
    }
}

uint32_t BiosTickCount()
{
    return BiosTicksAt(TimeOfDayUs());
}

void SpeakerTone(uint16_t frequency_hz)
{
    Run.tone_hz = frequency_hz;
    td_tone(frequency_hz, static_cast<double>(ElapsedUs()));
}

void SpeakerOff()
{
    SpeakerTone(0);
}

void SeedRandomFromClock()
{
    Run.random.seed(Run.seed.value_or(static_cast<uint32_t>(TimeOfDayUs())));
}

int32_t RandomBelow(int32_t n)
{
    return DrawBelow(Run.random, n);
}

void ExitProgram(int code)
{
    td_exit(code);
    __builtin_unreachable();
}

void FrameDrawn()
{
    td_frame(Machine.video.data());
}

void FrameEnded()
{
    td_frame_ended(Run.tone_hz);
}

void SceneStarted()
{
    td_scene();
}

} // namespace textdemo

using textdemo::Run;

extern "C" {

// Sets up the next run. `flags`: 1 a seed is given, 2 a delay value is
// entered as if typed, 4 the page's real clock, 8 the waits suspend.
TD_EXPORT(td_configure)
void td_configure(uint32_t flags, uint32_t seed, int32_t delay, double start_tod_us)
{
    Run = textdemo::WebRun{};
    Run.seed = (flags & 1) != 0 ? std::optional<uint32_t>(seed) : std::nullopt;
    Run.entry = (flags & 2) != 0 ? std::optional<int32_t>(delay) : std::nullopt;
    Run.real_clock = (flags & 4) != 0;
    Run.suspend_waits = (flags & 8) != 0;
    Run.start_tod_us = static_cast<uint64_t>(start_tod_us) % textdemo::kMicrosecondsPerDay;
    textdemo::ResetMachine();
}

// The whole show; it ends through td_exit.
TD_EXPORT(td_run) void td_run()
{
    textdemo::RunShow();
}

// Microseconds since the run started, on the show's clock.
TD_EXPORT(td_elapsed_us) double td_elapsed_us()
{
    return static_cast<double>(textdemo::ElapsedUs());
}

TD_EXPORT(td_video) const uint8_t* td_video()
{
    return textdemo::Machine.video.data();
}

// Visible, column, row.
TD_EXPORT(td_cursor) int32_t td_cursor()
{
    const textdemo::TextScreen& m = textdemo::Machine;
    return (m.cursor_visible ? 1 << 16 : 0) | (m.cursor_row << 8) | m.cursor_column;
}

// The typed line's echo, while the read is suspended.
TD_EXPORT(td_console_put) void td_console_put(uint32_t c)
{
    textdemo::ConsolePutChar(static_cast<uint8_t>(c));
}

TD_EXPORT(td_async_data) uint32_t* td_async_data()
{
    return textdemo::AsyncData;
}

TD_EXPORT(td_async_data_words) uint32_t td_async_data_words()
{
    return sizeof textdemo::AsyncData / sizeof textdemo::AsyncData[0];
}

// The speaker's sound, as the native sinks make it.
TD_EXPORT(td_synth_reset) void td_synth_reset()
{
    textdemo::Synth = textdemo::SpeakerSynth{};
}

TD_EXPORT(td_synth_tone) void td_synth_tone(uint32_t frequency_hz)
{
    textdemo::Synth.SetTone(static_cast<uint16_t>(frequency_hz));
}

// Renders `frames` (at most 4096) samples into the buffer it returns.
TD_EXPORT(td_synth_render) float* td_synth_render(uint32_t frames)
{
    textdemo::Synth.Render(textdemo::Samples,
                           std::min<std::size_t>(frames, std::size(textdemo::Samples)));
    return textdemo::Samples;
}
}
