#pragma once

// The lines that tell how far a render has got: the one on a terminal's
// stderr as it runs, and the one a file stopped short ends with.

#include <cstdint>
#include <string>

namespace textdemo {

// "video 42% 1:28 of 3:31, 0:12 elapsed, 0:16 left": fraction 0..1 of the
// show done, the show's time done and its whole length, and the real time
// spent and still to come at the pace so far.
// `size`, when not empty, follows: the size the file has reached.
std::string FormatProgress(double fraction, uint64_t done_us, uint64_t total_us,
                           uint64_t elapsed_us, const std::string& size = "");

// Shows the line on stderr when it is a terminal, once the render has taken
// a second, at most 4 times a second; clears it at the end.
class ProgressLine {
  public:
    ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { Clear(); }

    void Update(double fraction, uint64_t done_us, uint64_t total_us, const std::string& size = "");
    // Whether the next Update would show the line: what it shows can wait
    // to be worked out until then.
    bool Due() const;
    void Clear();

  private:
    bool terminal_;
    bool shown_ = false;
    uint64_t start_us_;
    uint64_t last_us_ = 0;
};

// A show stopped before its end (a key, a signal) leaves a file that holds
// only part of it (of the show, or of its clip): says how far it got, by the
// clock of what it holds and its frames.
void PrintHeld(const std::string& path, uint64_t frames, uint64_t show_frames, uint64_t held_us,
               bool clip);

} // namespace textdemo
