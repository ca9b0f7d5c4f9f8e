/*
 * Runs a program on a pseudo-terminal and collects what it sends. The constructor opens the pair
 * and forks; the child makes the slave end its controlling terminal and standard streams, while a
 * thread in the parent moves bytes from the master end into output_ until the destructor sets
 * stop_. One mutex guards output_ and watched_ and also covers the read itself. WaitExit reaps the
 * child and then lets the reader catch up, so Output is best taken after it when a test wants the
 * whole text.
 */
#include "support/pty_program.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace textdemo::testing {

// If openpty fails, pid_ stays -1 and no thread starts: Started is false and WaitExit returns
// unset at once.
PtyProgram::PtyProgram(const std::vector<std::string>& arguments, uint32_t bytes_per_second,
                       const std::vector<std::string>& environment)
    : rate_(bytes_per_second)
{
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        return;
    }
    // Close-on-exec drops the child's copies of both ends at execve; the dup2 copies on 0, 1 and 2
    // do not inherit the flag and stay open.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave_, &before_);
    // The child's environment is these two plus the caller's variables; nothing is inherited from
    // the test.
    std::vector<std::string> env_strings = {"TERM=xterm-256color", "LANG=C.UTF-8"};
    for (const std::string& variable : environment) {
        env_strings.push_back(variable);
    }
    // argv and envp borrow pointers into arguments and env_strings, so neither may change between
    // here and execve.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : env_strings) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // Order matters: a process must lead a session before TIOCSCTTY can give it a controlling
        // terminal.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        dup2(slave_, STDERR_FILENO);
        // No core files from the signals that make one.
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // The signal mask and ignored signals survive execve, so what the test process set must be
        // undone here.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal = 1; signal < NSIG; ++signal) {
            std::signal(signal, SIG_DFL);
        }
        execve(argv[0], argv.data(), envp.data());
        // Reached when execve fails; _exit skips the exit handlers and stdio buffers copied from
        // the test.
        _exit(127);
    }
    reader_ = std::thread([this] { Read(); });
}

PtyProgram::~PtyProgram()
{
    // A set exited_at_ means WaitExit has reaped the child, whose pid may since belong to another
    // process.
    if (pid_ > 0 && !exited_at_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    stop_.store(true);
    // The reader uses master_, so it must have finished before the descriptor is closed.
    if (reader_.joinable()) {
        reader_.join();
    }
    if (master_ >= 0) {
        close(master_);
    }
    if (slave_ >= 0) {
        close(slave_);
    }
}

void PtyProgram::Read()
{
    const Clock::time_point start = Clock::now();
    uint64_t taken = 0;
    char bytes[4096];
    while (!stop_.load()) {
        pollfd in{master_, POLLIN, 0};
        // The 5 ms limit lets the loop notice stop_ when the program is silent.
        if (poll(&in, 1, 5) <= 0) {
            continue;
        }
        std::size_t room = sizeof bytes;
        if (rate_ != 0) {
            // What the link has carried since the start, less what was taken.
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
            // At 1000 bytes a second, 500 ms carry 500 bytes; with 300 taken, the next read gets
            // at most 200.
            uint64_t carried = static_cast<uint64_t>(us.count()) * rate_ / 1'000'000;
            if (carried <= taken) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            room = static_cast<std::size_t>(std::min<uint64_t>(carried - taken, sizeof bytes));
        }
        // Read and keep under the lock, so that whoever holds it sees no
        // bytes that have left the terminal but are not yet in the output.
        std::unique_lock<std::mutex> lock(mutex_);
        ssize_t count = read(master_, bytes, room);
        if (count <= 0) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        taken += static_cast<uint64_t>(count);
        const Clock::time_point now = Clock::now();
        const std::size_t old_size = output_.size();
        output_.append(bytes, static_cast<std::size_t>(count));
        for (auto& [text, seen_at] : watched_) {
            if (seen_at == Clock::time_point{}) {
                // Steps back by the text's length to find one split between reads: with 100 old
                // bytes and a 5-byte text, the search starts at 95.
                std::size_t from = old_size >= text.size() ? old_size - text.size() : 0;
                if (output_.find(text, from) != std::string::npos) {
                    seen_at = now;
                }
            }
        }
    }
}

void PtyProgram::Type(const std::string& bytes)
{
    [[maybe_unused]] ssize_t written = write(master_, bytes.data(), bytes.size());
}

std::string PtyProgram::Output()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

// The first call for a text starts watching it. If it is already in the output, the time is that
// of this call, not of its arrival.
std::optional<PtyProgram::Clock::time_point> PtyProgram::SeenAt(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [watched, seen_at] : watched_) {
        if (watched == text) {
            if (seen_at == Clock::time_point{}) {
                return std::nullopt;
            }
            return seen_at;
        }
    }
    // From now on.
    watched_.emplace_back(text, output_.find(text) != std::string::npos ? Clock::now()
                                                                        : Clock::time_point{});
    if (watched_.back().second == Clock::time_point{}) {
        return std::nullopt;
    }
    return watched_.back().second;
}

bool PtyProgram::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (SeenAt(text)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::optional<int> PtyProgram::WaitExit(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0) {
        return std::nullopt;
    }
    const Clock::time_point deadline = Clock::now() + timeout;
    int status = 0;
    while (Clock::now() < deadline) {
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Taken before draining, so a slow reader does not delay the recorded time.
            exited_at_ = Clock::now();
            // Everything the program wrote is in the terminal now; a slow
            // reader may be well behind it, so wait until it has taken all.
            while (Clock::now() < deadline && !Drained()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_at_ = Clock::now();
    return std::nullopt;
}

bool PtyProgram::Drained()
{
    // The count of bytes waiting can read 0 for a moment while the kernel
    // moves more into the terminal's buffer: it must stay 0 for a while.
    constexpr auto kQuiet = std::chrono::milliseconds(50);
    int waiting = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ioctl(master_, FIONREAD, &waiting) != 0) {
            return true;
        }
    }
    const Clock::time_point now = Clock::now();
    // quiet_since_ marks the start of the current run of zero counts; waiting bytes clear it and
    // the 50 ms begin again.
    if (waiting > 0 || quiet_since_ == Clock::time_point{}) {
        quiet_since_ = waiting > 0 ? Clock::time_point{} : now;
        return false;
    }
    return now - quiet_since_ >= kQuiet;
}

termios PtyProgram::Modes() const
{
    // The parent keeps slave_ open, so this also works after the program has ended.
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
}

bool SameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

} // namespace textdemo::testing
