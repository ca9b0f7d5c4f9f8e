#pragma once

// The backends behind the platform interface. Only platform/ sees these.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "platform/capture.h"
#include "platform/options.h"
#include "platform/text_mode.h"

namespace textdemo {

class Clock;
class ClipWindow;

// Where the emulated text screen is shown and the keyboard is read. A screen
// is handed what it shows; it never reaches back into the seam. What ends
// the run from inside it (the terminal gone, the window closed, its
// recording lost) it reports with RequestEnd and then returns as soon as it
// can: the seam ends the run at once, with no backend on the stack.
class Screen {
  public:
    virtual ~Screen() = default;
    virtual void Open(const TextScreen& screen) { (void)screen; }
    // Bring what the user sees up to date with the text screen (the
    // machine's video memory and cursor) at `show_us` on the show's clock.
    // Called after console output and before every read; a frame's
    // presentation is shown by the wait that follows it.
    virtual void Show(const TextScreen& screen, uint64_t show_us)
    {
        (void)screen;
        (void)show_us;
    }
    // The key poll; `poll` counts the polls of the run, this one included.
    virtual bool KeyWaiting(uint32_t poll) = 0;
    // The frame's wait, on the run's clock: shows `screen` first, then
    // returns once the clock reaches `deadline_us`, or earlier once a key is
    // waiting (the key stays for the next KeyWaiting) or the run must end
    // (EndRequested). The deadline is set where the show's wait began, so
    // that showing the frame takes nothing from the show's pace, as the
    // card's own scan-out did. A screen that must stay live while the show
    // waits (redraw, blink, finish sending a frame, notice keys and signals)
    // does its work here, through WaitUntil. The default sleeps on the clock.
    virtual void Wait(Clock& clock, uint64_t deadline_us, const TextScreen& screen);
    // One line typed at the console, echoed into `console` as it is typed,
    // the line end included, and shown. Unset at the end of input, as soon
    // as the line passes kLongestEntry bytes (platform/delay_entry.h)
    // without storing the rest of it (both are an invalid entry), and when
    // the run must end.
    virtual std::optional<std::string> ReadLine(Clock& clock, TextScreen& console) = 0;
    // Leave the user's screen as it was, showing `last` until then where it
    // can. Safe to call more than once. False (after a message) if a
    // recording of it lost output.
    virtual bool Close(const TextScreen& last)
    {
        (void)last;
        return true;
    }
};

// Local time of day and waiting.
class Clock {
  public:
    virtual ~Clock() = default;
    // Microseconds since local midnight, 0 .. 86400e6 - 1.
    virtual uint64_t TimeOfDayUs() = 0;
    // Microseconds since the platform started, never decreasing.
    virtual uint64_t ElapsedUs() = 0;
    virtual void Sleep(uint16_t ms) { SleepUntil(ElapsedUs() + uint64_t{ms} * 1000); }
    // Until ElapsedUs() reaches deadline_us (at once if it has); a signal
    // that ends the program cuts it short.
    virtual void SleepUntil(uint64_t deadline_us) = 0;
};

// Something that hears the speaker: told of every change of tone, with the
// show's clock at that moment.
class ToneSink {
  public:
    virtual ~ToneSink() = default;
    // 0 is silence.
    virtual void SetTone(uint16_t frequency_hz, uint64_t elapsed_us) = 0;
    // A frame of the show was drawn (of the clip, for a listener limited to
    // it): a listener that writes a file holds something from then on. False
    // (after a message on stderr) once output was lost.
    virtual bool FrameDrawn() { return true; }
    // False once output was lost (after a message on stderr): asked after
    // every change of tone, and the show ends at once.
    virtual bool Ok() const { return true; }
    // Whether it sounds each change as it comes, on the real clock (a sound
    // card), rather than writing the show's timeline (a file). What is live
    // cannot be taken back: it hears nothing of the frames a watched clip
    // skips, and is told the tone that sounds when the clip begins.
    virtual bool Live() const { return false; }
    // Returns false after reporting on stderr if output was lost.
    virtual bool Close(uint64_t elapsed_us) = 0;
};

inline constexpr uint64_t kMicrosecondsPerDay = 86'400'000'000;

// The machine's local time of day, now.
uint64_t RealTimeOfDayUs();

std::unique_ptr<Clock> MakeRealClock();
std::unique_ptr<Clock> MakeVirtualClock(uint64_t start_time_of_day_us);
std::unique_ptr<Screen> MakeHeadlessScreen(uint32_t key_at_frame);
// Whether the headless console's input (standard input) has reached its end,
// as against a line too long to be an entry.
bool HeadlessInputEnded();

// Reads a line from a stream that is not a terminal and echoes it into the
// console as if it had been typed. Unset at the end of input or past the
// bound of an entry's length.
std::optional<std::string> ReadEchoedLine(std::istream& in, TextScreen& console);

// Starts a new run on these backends: a fresh machine, the seam's state set
// from the options, and the dump captures opened. Returns 0, or the exit
// status after a message on stderr (a capture file that cannot be created).
// Drops the run's backends and captures unfinished, their files as they
// were: a set-up that failed.
void DropPlatform();

int InstallPlatform(const PlatformOptions& options, std::unique_ptr<Clock> clock,
                    std::unique_ptr<Screen> screen);
// Another listener of the speaker for the run just installed.
void AddToneSink(std::unique_ptr<ToneSink> sink);
// Another capture of the run just installed, closed after the screen.
void AddCaptureSink(std::unique_ptr<CaptureSink> sink);
// The clip of the run just installed, advanced at every frame's capture
// point before the captures hear of the frame.
void SetCaptureClip(std::shared_ptr<ClipWindow> window);
class SkippingClock;
// The run just installed, on `clock` (the clock it was installed with), shows
// and sounds only its clip (SetCaptureClip), skipping the frames before it,
// and ends after the clip's last frame as the show ends.
void WatchClip(SkippingClock& clock);

// For the exit path: a line to print on stderr once the screen is restored.
void NoteAtExit(std::string line);

// What a backend saw that ends the run. Each has its one outcome, which the
// seam's end sequence gives it (platform.cpp).
enum class EndReason : uint8_t {
    // The window was closed at the prompt: as a key ends the show.
    WindowClosed,
    // The terminal went away under the program.
    TerminalGone,
    // The window's display went away (its server ended, or the program's
    // connection to it was killed).
    DisplayGone,
    // A capture or a listener of the speaker could not write (after its
    // message on stderr).
    OutputLost,
    // Ctrl-C typed at the prompt as a character, where it sends no signal.
    Interrupted,
    // The last frame of a watched clip has ended: as the show ends.
    ClipOver,
};

// Records why the run must end; the first reason recorded wins. The seam
// ends the run at the show's next poll, wait, read or capture point.
void RequestEnd(EndReason reason);
// True once an end has been requested or a terminating signal has arrived:
// waits and reads return at once.
bool EndRequested();

// What a web page needs to run the same show again: the seed the random
// source was given (once the show has seeded it) and the delay value entered
// at the prompt (unset before one was).
uint32_t RunSeed();
std::optional<int32_t> EnteredDelay();

// For tests: the tone the speaker sounds now (0 when silent), and the
// microseconds of the show's clock since the platform was configured.
uint16_t CurrentToneHz();
uint64_t PlatformElapsedUs();

} // namespace textdemo
