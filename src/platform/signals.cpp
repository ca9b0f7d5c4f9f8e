#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "platform/file_descriptor.h"
#include "platform/threads.h"

namespace textdemo {

namespace {

std::atomic<int> Pending{0};
// The handlers write a byte here, so a wait on the keyboard that began just
// before a signal arrived still wakes up (poll both).
int WakeRead = -1;
int WakeWrite = -1;
std::atomic<bool> Resized{false};
std::function<void()> ResizeHandler;

// Read by the handlers: filled while no handler can see it (Armed false).
std::atomic<bool> Armed{false};
constexpr std::size_t kMaxSequence = 64;
struct RestoreData {
    int fd;
    int modes_fd;
    termios saved;
    termios raw;
    char leave[kMaxSequence];
    std::size_t leave_length;
    char enter[kMaxSequence];
    std::size_t enter_length;
    int held_stderr;
    int real_stderr;
};
RestoreData Restore{};

// Async-signal-safe: write(2), tcflush(3) and tcsetattr(3) only. What is
// still queued for a slow terminal is dropped: the leave sequence starts with
// an escape, which ends any sequence left half sent.
void RestoreFromHandler(bool ending)
{
    if (!Armed.load()) {
        return;
    }
    int saved_errno = errno;
    if (Restore.fd >= 0) {
        tcflush(Restore.fd, TCOFLUSH);
    }
    if (Restore.fd >= 0) {
        WriteAll(Restore.fd, Restore.leave, Restore.leave_length);
    }
    // At the end nothing typed for the program reaches the shell; a stop
    // keeps it for when the show goes on.
    if (ending) {
        tcflush(Restore.modes_fd, TCIFLUSH);
    }
    tcsetattr(Restore.modes_fd, TCSADRAIN, &Restore.saved);
    errno = saved_errno;
}

// For a handler that ends the program itself: what stderr got while held
// goes to the real stderr, which is put back.
void ReleaseStderrFromHandler()
{
    if (!Armed.load() || Restore.held_stderr < 0 || Restore.real_stderr < 0) {
        return;
    }
    dup2(Restore.real_stderr, STDERR_FILENO);
    char bytes[512];
    off_t at = 0;
    ssize_t count = 0;
    while ((count = pread(Restore.held_stderr, bytes, sizeof bytes, at)) > 0) {
        WriteAll(STDERR_FILENO, bytes, static_cast<std::size_t>(count));
        at += count;
    }
}

// Ends the process by the signal's default action (a core dump where it
// makes one), so that whoever waits for it sees the signal.
[[noreturn]] void DieBy(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void Wake()
{
    if (WakeWrite >= 0) {
        int saved_errno = errno;
        char byte = 1;
        [[maybe_unused]] ssize_t ignored = write(WakeWrite, &byte, 1);
        errno = saved_errno;
    }
}

// While the files are finished: the watchdog's thread, and the pipe the
// handler and NoteFinished wake it through.
std::atomic<bool> Finishing{false};
std::atomic<int> Repeats{0};
// When the watchdog ends the process, in the steady clock's ticks; 0 until a
// repeat sets it.
std::atomic<int64_t> GraceEnds{0};
UniqueFd WatchRead;
UniqueFd WatchWrite;
std::thread Watchdog;
// Whether it started, for the handler to tell it of a repeat.
std::atomic<bool> WatchdogRuns{false};
inline constexpr char kRepeated = 'r';
inline constexpr char kFinished = 'f';

// What LeaveNow says of a capture it cuts short: written before it is
// read, its length last.
char UnfinishedLine[1024];
std::atomic<std::size_t> UnfinishedLength{0};

[[noreturn]] void LeaveNow(int signal)
{
    RestoreFromHandler(true);
    ReleaseStderrFromHandler();
    if (const std::size_t length = UnfinishedLength.load(); length != 0) {
        WriteAll(STDERR_FILENO, UnfinishedLine, length);
    }
    DieBy(signal);
}

void OnTerminate(int signal)
{
    int expected = 0;
    if (!Pending.compare_exchange_strong(expected, signal)) {
        // Files are being finished: the first repeat gets them a few more
        // seconds (a user pressing Ctrl-C again because it seems slow).
        if (Finishing.load() && Repeats.fetch_add(1) == 0) {
            if (WatchdogRuns.load()) {
                const char note = kRepeated;
                WriteAll(WatchWrite.Get(), &note, 1);
            } else {
                // No watchdog: the grace is set here (the steady clock is
                // clock_gettime, safe in a handler).
                GraceEnds.store((std::chrono::steady_clock::now() +
                                 std::chrono::milliseconds(kFinishingGraceMs))
                                    .time_since_epoch()
                                    .count());
            }
            return;
        }
        // A second signal before the first was noticed: the program is stuck
        // somewhere that does not reach a blocking point. Leave now.
        LeaveNow(signal);
    }
    Wake();
}

// The watchdog's pipe, made once. Both ends do not block: the reader polls.
bool ReserveWatchPipe()
{
    if (WatchRead.IsOpen()) {
        return true;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    WatchRead.Reset(fds[0]);
    WatchWrite.Reset(fds[1]);
    return true;
}

void Watch()
{
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    for (;;) {
        int timeout_ms = -1;
        if (deadline) {
            timeout_ms = static_cast<int>(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now())
                       .count()));
        }
        pollfd watched{WatchRead.Get(), POLLIN, 0};
        const int ready = poll(&watched, 1, timeout_ms);
        if (ready == 0) {
            LeaveNow(Pending.load());
        }
        char note = 0;
        if (ready < 0 || read(WatchRead.Get(), &note, 1) != 1) {
            continue;
        }
        if (note == kFinished) {
            return;
        }
        if (!deadline) {
            deadline = Clock::now() + std::chrono::milliseconds(kFinishingGraceMs);
            GraceEnds.store(deadline->time_since_epoch().count());
        }
    }
}

void OnResize(int)
{
    Resized.store(true);
    Wake();
}

void OnCrash(int signal)
{
    RestoreFromHandler(true);
    ReleaseStderrFromHandler();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// A stop, from Ctrl-Z or from outside: give the user's terminal back while
// stopped, take it again on continuing.
void OnStop(int)
{
    int saved_errno = errno;
    RestoreFromHandler(false);
    std::signal(SIGTSTP, SIG_DFL);
    // The signal is blocked while its handler runs: unblock it so that the
    // stop happens here, not again on return.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    // Continued.
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    if (Armed.load()) {
        tcsetattr(Restore.modes_fd, TCSADRAIN, &Restore.raw);
        WriteAll(Restore.fd, Restore.enter, Restore.enter_length);
        Resized.store(true);
        Wake();
    }
    errno = saved_errno;
}

void Handle(int signal, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

} // namespace

std::vector<int> TerminatingSignals()
{
    // Every signal whose default action ends the process, but those that
    // mean a crash (handled on their own) and SIGPIPE and SIGXFSZ (ignored).
    std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                                SIGSYS,  SIGTRAP, SIGIO,     SIGPWR,  SIGSTKFLT};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
    return signals;
}

void InstallSignalHandlers()
{
    Pending.store(0);
    Resized.store(false);
    if (WakeRead < 0) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            WakeRead = fds[0];
            WakeWrite = fds[1];
        }
    }
    // No SA_RESTART: a blocked read or wait returns, and the program notices.
    // A signal ignored by whoever started us (nohup, a background job) stays
    // ignored.
    for (int signal : TerminatingSignals()) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        Handle(signal, OnTerminate, 0);
    }
    // A resize must not break a read of standard input.
    Handle(SIGWINCH, OnResize, SA_RESTART);
    Handle(SIGTSTP, OnStop, SA_RESTART);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        Handle(signal, OnCrash, SA_RESETHAND | SA_NODEFER);
    }
}

int SignalWakeFd()
{
    return WakeRead;
}

void DrainSignalWake()
{
    char bytes[64];
    while (WakeRead >= 0 && read(WakeRead, bytes, sizeof bytes) > 0) {
    }
}

int PendingSignal()
{
    return Pending.load();
}

void ReserveFinishingWatch()
{
    ReserveWatchPipe();
}

void NoteFinishing()
{
    if (Finishing.load() || Watchdog.joinable()) {
        return;
    }
    Repeats.store(0);
    GraceEnds.store(0);
    // The pipe was made before the show where it could be, so that a run
    // short of descriptors still gets its watchdog; what an earlier
    // finishing left in it is read off. Without a pipe or a thread (a limit
    // of either) there is no watchdog: a repeat still starts the grace,
    // which the finishing keeps to itself, and a third signal ends the
    // process at once.
    if (ReserveWatchPipe()) {
        char left[16];
        while (read(WatchRead.Get(), left, sizeof left) > 0) {
        }
        try {
            Watchdog = SpawnThread(Watch);
            WatchdogRuns.store(true);
            // Named, so that one can see from outside that the files are
            // being finished.
            pthread_setname_np(Watchdog.native_handle(), "finishing");
        } catch (const std::system_error&) {
        }
    }
    Finishing.store(true);
}

void SetUnfinishedNote(const std::string& note)
{
    UnfinishedLength.store(0);
    if (note.empty()) {
        return;
    }
    const std::size_t length = std::min(note.size(), sizeof UnfinishedLine - 1);
    std::copy_n(note.data(), length, UnfinishedLine);
    UnfinishedLine[length] = '\n';
    UnfinishedLength.store(length + 1);
}

std::optional<std::chrono::milliseconds> FinishingGraceLeft()
{
    const int64_t ends = GraceEnds.load();
    if (!Finishing.load() || ends == 0) {
        return std::nullopt;
    }
    using Clock = std::chrono::steady_clock;
    const auto left = Clock::time_point(Clock::duration(ends)) - Clock::now();
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                    std::chrono::milliseconds(0));
}

void NoteFinished()
{
    Finishing.store(false);
    if (!Watchdog.joinable()) {
        return;
    }
    const char note = kFinished;
    WriteAll(WatchWrite.Get(), &note, 1);
    Watchdog.join();
    WatchdogRuns.store(false);
}

void EndBySignal(int signal)
{
    std::fflush(nullptr);
    DieBy(signal);
}

bool ServiceSignals()
{
    if (Pending.load() != 0) {
        return true;
    }
    if (Resized.exchange(false) && ResizeHandler) {
        ResizeHandler();
    }
    return Pending.load() != 0;
}

int PollWithSignals(std::span<pollfd> fds, int64_t timeout_us)
{
    pollfd all[kMostPolled + 1];
    const std::size_t count = std::min(fds.size(), kMostPolled);
    std::copy_n(fds.begin(), count, all);
    all[count] = {WakeRead, POLLIN, 0};
    const nfds_t polled = static_cast<nfds_t>(count + (WakeRead >= 0 ? 1 : 0));
    const timespec timeout{static_cast<time_t>(timeout_us / 1'000'000),
                           static_cast<long>(timeout_us % 1'000'000) * 1000};
    int ready = ppoll(all, polled, timeout_us < 0 ? nullptr : &timeout, nullptr);
    if (ready < 0) {
        if (errno == EINTR) {
            ServiceSignals();
        }
        for (std::size_t i = 0; i < count; ++i) {
            fds[i].revents = 0;
        }
        return 0;
    }
    if (WakeRead >= 0 && (all[count].revents & POLLIN) != 0) {
        DrainSignalWake();
        ServiceSignals();
        --ready;
    }
    for (std::size_t i = 0; i < count; ++i) {
        fds[i].revents = all[i].revents;
    }
    return ready;
}

void IgnoreWriteSignals()
{
    Handle(SIGPIPE, SIG_IGN, 0);
    Handle(SIGXFSZ, SIG_IGN, 0);
}

void SetResizeHandler(std::function<void()> handler)
{
    ResizeHandler = std::move(handler);
}

void ArmTerminalRestore(const TerminalRestore& restore)
{
    Armed.store(false);
    Restore.fd = restore.fd;
    Restore.modes_fd = restore.modes_fd;
    Restore.saved = restore.saved;
    Restore.raw = restore.raw;
    Restore.leave_length = std::min(restore.leave.size(), kMaxSequence);
    std::memcpy(Restore.leave, restore.leave.data(), Restore.leave_length);
    Restore.enter_length = std::min(restore.enter.size(), kMaxSequence);
    std::memcpy(Restore.enter, restore.enter.data(), Restore.enter_length);
    Restore.held_stderr = restore.held_stderr;
    Restore.real_stderr = restore.real_stderr;
    Armed.store(true);
}

void DisarmTerminalRestore()
{
    Armed.store(false);
}

} // namespace textdemo
