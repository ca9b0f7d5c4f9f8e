#pragma once

// The program on a pseudo-terminal of the test's own: the test is the
// terminal, reading what the program sends (at a set rate, to stand for a
// slow link) and typing into it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <termios.h>

namespace textdemo::testing {

class PtyProgram {
  public:
    using Clock = std::chrono::steady_clock;

    // Starts the program with these arguments on an 80x25 terminal, as the
    // session leader with the terminal as its controlling one (so it gets
    // Ctrl-C as a signal). bytes_per_second 0 reads as fast as it comes.
    PtyProgram(const std::vector<std::string>& arguments, uint32_t bytes_per_second = 0,
               const std::vector<std::string>& environment = {});
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Types bytes at the terminal.
    void Type(const std::string& bytes);

    // What the program has sent so far, as read.
    std::string Output();
    // When the reader first saw `text` in the output; unset if not yet.
    std::optional<Clock::time_point> SeenAt(const std::string& text);

    // Waits until `text` shows in the output, up to the timeout.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);

    // Waits for the program to end; the wait status, or unset (after killing
    // it) if it has not ended within the timeout. Returns once the reader has
    // taken all the program sent (within the same timeout).
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    std::optional<Clock::time_point> ExitedAt() const { return exited_at_; }

    // The terminal's modes now, and as they were before the program started.
    termios Modes() const;
    const termios& ModesBefore() const { return before_; }

  private:
    void Read();
    // Whether the reader has taken every byte the terminal holds.
    bool Drained();

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    uint32_t rate_;
    termios before_{};
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string output_;
    std::vector<std::pair<std::string, Clock::time_point>> watched_;
    std::optional<Clock::time_point> exited_at_;
    Clock::time_point quiet_since_{};
};

// Whether two sets of terminal modes are the same where a program may change
// them (flags and control characters).
bool SameModes(const termios& a, const termios& b);

} // namespace textdemo::testing
