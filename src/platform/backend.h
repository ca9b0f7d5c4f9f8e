#pragma once

// The backends behind the platform interface. Only platform/ sees these.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "platform/capture.h"
#include "platform/options.h"

namespace textdemo {

class Clock;

// Where the emulated text screen is shown and the keyboard is read.
class Screen {
  public:
    virtual ~Screen() = default;
    virtual void Open() {}
    // Bring what the user sees up to date with the machine's video memory and
    // cursor. Called at every presentation and before every wait and read.
    virtual void Show() {}
    virtual bool KeyWaiting() = 0;
    // The frame's wait, on the run's clock: returns when ms have passed, or
    // earlier once a key is waiting (the key stays for the next KeyWaiting).
    // A screen that must stay live while the show waits (redraw, blink,
    // finish sending a frame, notice keys and signals) does its work here; it
    // calls ServiceSignals when a signal arrives, so that a terminating one
    // ends the program at once. The default sleeps on the clock.
    virtual void Wait(Clock& clock, uint16_t ms);
    // One line typed at the console, echoed into the console as it is typed,
    // the line end included. Unset at the end of input, and as soon as the
    // line passes kLongestEntry bytes (platform/delay_entry.h), without
    // storing the rest of it: both are an invalid entry.
    virtual std::optional<std::string> ReadLine() = 0;
    // Leave the user's screen as it was. Safe to call more than once. False
    // (after a note for the exit) if a recording of it lost output.
    virtual bool Close() { return true; }
};

// Local time of day and waiting.
class Clock {
  public:
    virtual ~Clock() = default;
    // Microseconds since local midnight, 0 .. 86400e6 - 1.
    virtual uint64_t TimeOfDayUs() = 0;
    // Microseconds since the platform started, never decreasing.
    virtual uint64_t ElapsedUs() = 0;
    virtual void Sleep(uint16_t ms) = 0;
};

// Something that hears the speaker: told of every change of tone, with the
// show's clock at that moment.
class ToneSink {
  public:
    virtual ~ToneSink() = default;
    // 0 is silence.
    virtual void SetTone(uint16_t frequency_hz, uint64_t elapsed_us) = 0;
    // False once output was lost (after a message on stderr): asked after
    // every change of tone, and the show ends at once.
    virtual bool Ok() const { return true; }
    // Returns false after reporting on stderr if output was lost.
    virtual bool Close(uint64_t elapsed_us) = 0;
};

inline constexpr uint64_t kMicrosecondsPerDay = 86'400'000'000;

// The machine's local time of day, now.
uint64_t RealTimeOfDayUs();

std::unique_ptr<Clock> MakeRealClock();
std::unique_ptr<Clock> MakeVirtualClock(uint64_t start_time_of_day_us);
std::unique_ptr<Screen> MakeHeadlessScreen(uint32_t key_at_frame);

// Reads a line from a stream that is not a terminal and echoes it into the
// console as if it had been typed. Unset at the end of input or past the
// bound of an entry's length.
std::optional<std::string> ReadEchoedLine(std::istream& in);

// Starts a new run on these backends: a fresh machine, the seam's state set
// from the options, and the dump captures opened. Returns 0, or the exit
// status after a message on stderr (a capture file that cannot be created).
int InstallPlatform(const PlatformOptions& options, std::unique_ptr<Clock> clock,
                    std::unique_ptr<Screen> screen);
// Another listener of the speaker for the run just installed.
void AddToneSink(std::unique_ptr<ToneSink> sink);
// Another capture of the run just installed, closed after the screen.
void AddCaptureSink(std::unique_ptr<CaptureSink> sink);

// For the exit path: a line to print on stderr once the screen is restored.
void NoteAtExit(std::string line);

// The tone the speaker sounds now, 0 when silent.
uint16_t CurrentToneHz();

// Microseconds of the show's clock since the platform was configured.
uint64_t PlatformElapsedUs();

// Frames counted by the key polls so far (the headless key script uses it).
uint32_t KeyPollCount();

} // namespace textdemo
