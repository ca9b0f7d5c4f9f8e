#pragma once

// Signals while a terminal is in use. The handlers only record what arrived;
// the program's blocking points (the key poll, waits, console reads) notice
// it and end the program on the normal exit path, so every backend is closed
// properly. Only when the program does not get there (a second signal, a
// crash) does a handler restore the terminal itself.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <poll.h>
#include <termios.h>

namespace textdemo {

// The terminating signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 and all
// the others whose default ends the process) end the program on the normal
// exit path and then by the same signal; SIGWINCH is a resize; SIGTSTP stops
// with the terminal given back. Every run installs them, headless or not, so
// that every capture is finished whatever stops it.
void InstallSignalHandlers();

// In every mode, a write into a pipe whose reader has gone fails (EPIPE), so
// that a capture says so and a terminal gone ends quietly, instead of the
// program being killed unannounced; and one past the file-size limit fails
// (EFBIG) as a full disk does, saying what was kept.
void IgnoreWriteSignals();

// The signals above that end the program, crashes, SIGPIPE and SIGXFSZ
// aside.
std::vector<int> TerminatingSignals();

// Readable once a signal has arrived since the last drain (-1 before the
// handlers are installed): a wait for input polls it too.
int SignalWakeFd();
void DrainSignalWake();

// The terminating signal that has arrived, 0 if none.
int PendingSignal();

// Runs the resize handler if the terminal was resized. True once a
// terminating signal has arrived: the run must end, and the program's next
// seam call ends it. Called at blocking points, and when a wait or read is
// interrupted.
bool ServiceSignals();

// The most descriptors PollWithSignals watches besides the wake pipe.
inline constexpr std::size_t kMostPolled = 4;

// poll(2) on `fds` and on the signal wake pipe: returns when one of `fds` is
// ready (the count of those that are), a signal arrived (0, after it has been
// seen to with ServiceSignals) or the timeout passed (0; negative: no limit).
// The timeout is kept to the microsecond, so that waits do not drift.
int PollWithSignals(std::span<pollfd> fds, int64_t timeout_us);

// The shut-down has begun finishing the files. Until NoteFinished, a
// repeated terminating signal is noted, not obeyed, for up to
// kFinishingGraceMs: a watchdog then ends the process by the first signal,
// and so does a third signal at once. Elsewhere a second signal still ends
// the process at once, the way out of a program stuck where it does not
// notice the first.
inline constexpr int kFinishingGraceMs = 5000;
// Takes the watchdog's descriptors before the show, once every capture has
// taken its own: one that cannot have them finishes without a watchdog.
void ReserveFinishingWatch();
void NoteFinishing();
void NoteFinished();
// Once a terminating signal came again since NoteFinishing: how long until
// the watchdog ends the process, for whoever finishes a file to stop
// waiting for what is not done in time to end within the grace. Unset
// before.
std::optional<std::chrono::milliseconds> FinishingGraceLeft();

// The line said if the process is ended while a capture is finished (the
// grace ran out, a third signal): what is not finished. Empty: none.
void SetUnfinishedNote(const std::string& note);

// After the program's exit path has run for a signal: ends the process by
// that signal's default action, so that its parent sees it.
[[noreturn]] void EndBySignal(int signal);

// What a resize runs (from ServiceSignals, never from a handler). An empty
// function removes it.
void SetResizeHandler(std::function<void()> handler);

// How to put the terminal back from inside a handler: the bytes to write to
// `fd` and the modes to restore; and, after a stop (SIGTSTP) and SIGCONT, the
// raw modes and the bytes that take the show's screen up again.
struct TerminalRestore {
    int fd = -1;
    int modes_fd = -1;
    termios saved{};
    termios raw{};
    std::string leave;
    std::string enter;
    // Where stderr is kept while the terminal is held, and the real one; a
    // handler that ends the program prints what was kept. -1: not held.
    int held_stderr = -1;
    int real_stderr = -1;
};
void ArmTerminalRestore(const TerminalRestore& restore);
void DisarmTerminalRestore();

} // namespace textdemo
