/*
 * Keeps one line of progress on stderr, rewritten in place, and words the note about an output
 * that stops early. Update asks Due whether to draw, has FormatProgress build the text and records
 * the time; Clear wipes the line, so that other output can start on an empty one. Due, Update and
 * Clear share shown_, which tells whether a line is on the screen.
 */
#include "platform/video/progress.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace textdemo {

namespace {

inline constexpr uint64_t kFirstAfterUs = 1'000'000;
inline constexpr uint64_t kEveryUs = 250'000;

// The monotonic clock, so that setting the system's time cannot upset the intervals or the elapsed
// time.
uint64_t SteadyUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000 +
           static_cast<uint64_t>(now.tv_nsec) / 1000;
}

// Minutes are not carried into hours: 3725 seconds give 62:05.
std::string MinutesSeconds(uint64_t us)
{
    const uint64_t seconds = us / 1'000'000;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

} // namespace

std::string FormatProgress(double fraction, uint64_t done_us, uint64_t total_us,
                           uint64_t elapsed_us, const std::string& size)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    std::string line = "video " + std::to_string(static_cast<int>(fraction * 100)) + "% " +
                       MinutesSeconds(done_us) + " of " + MinutesSeconds(total_us) + ", " +
                       MinutesSeconds(elapsed_us) + " elapsed";
    if (fraction > 0) {
        // Assumes the pace so far holds: a quarter done in 10 s leaves 10 * 0.75 / 0.25 = 30 s. At
        // fraction 0 this would divide by zero, hence the check.
        const double left = static_cast<double>(elapsed_us) * (1 - fraction) / fraction;
        line += ", " + MinutesSeconds(static_cast<uint64_t>(left)) + " left";
    }
    if (!size.empty()) {
        line += ", " + size;
    }
    return line;
}

ProgressLine::ProgressLine() : terminal_(isatty(STDERR_FILENO) == 1), start_us_(SteadyUs()) {}

// The first line waits a second, so a short run shows none; later ones come at least a quarter of
// a second apart. After Clear the next is due at once.
bool ProgressLine::Due() const
{
    const uint64_t now = SteadyUs();
    return terminal_ && now - start_us_ >= kFirstAfterUs && (!shown_ || now - last_us_ >= kEveryUs);
}

void ProgressLine::Update(double fraction, uint64_t done_us, uint64_t total_us,
                          const std::string& size)
{
    if (!Due()) {
        return;
    }
    const uint64_t now = SteadyUs();
    last_us_ = now;
    shown_ = true;
    // With no newline, the carriage return lets the next line overwrite this one, and the escape
    // erases what a longer one left behind.
    std::fprintf(stderr, "\r%s\033[K",
                 FormatProgress(fraction, done_us, total_us, now - start_us_, size).c_str());
    std::fflush(stderr);
}

void ProgressLine::Clear()
{
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

void PrintHeld(const std::string& path, uint64_t frames, uint64_t show_frames, uint64_t held_us,
               bool clip)
{
    // Silent when the output has all the frames, or when the show's count is given as 0.
    if (show_frames == 0 || frames >= show_frames) {
        return;
    }
    const uint64_t seconds = held_us / 1'000'000;
    std::fprintf(stderr, "textdemo: %s holds the %s up to %llu:%02llu (frame %llu)\n", path.c_str(),
                 clip ? "clip" : "show", static_cast<unsigned long long>(seconds / 60),
                 static_cast<unsigned long long>(seconds % 60),
                 static_cast<unsigned long long>(frames));
}

} // namespace textdemo
