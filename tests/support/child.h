#pragma once

// Programs a test starts in the background and then watches, signals and
// waits for: the program itself, a display or sound server, a recorder.
// One way for all of them, so that each starts with the same clean slate
// (standard input from /dev/null unless given, every signal at its default
// and none blocked, whatever the test runner had) and none outlives its test:
// a child still running when its Child goes is killed and reaped.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace textdemo::testing {

// Where a standard stream of the child goes: a file (created or emptied for
// output) or a descriptor of the test's, such as a pipe's end.
struct Stream {
    Stream(const char* file) : path(file) {}
    Stream(std::string file) : path(std::move(file)) {}
    static Stream Descriptor(int fd)
    {
        Stream stream("");
        stream.fd = fd;
        return stream;
    }

    std::string path;
    int fd = -1;
};

struct Launch {
    // argv[0] is looked up on PATH when it holds no slash.
    std::vector<std::string> argv;
    Stream input = "/dev/null";
    Stream output = "/dev/null";
    // Empty: to the same place as the output.
    std::optional<Stream> errors = Stream("/dev/null");
    // NAME=value, over the test's own environment; and names taken out of it.
    std::vector<std::string> environment = {};
    std::vector<std::string> unset = {};
    // A descriptor the child keeps open under its own number (a server told
    // to write on it, say), besides the three standard ones.
    int keep_fd = -1;
};

// A shell script's launch: `sh -c script`, the rest as given.
Launch ShellLaunch(const std::string& script);

// The real program with these arguments, its output dropped.
Launch TextdemoLaunch(const std::vector<std::string>& arguments);

// All a descriptor gives until its end (a pipe's, once every writer has
// closed it); it is then closed.
std::string ReadToEnd(int fd);

// A wait status as a shell gives it: the exit status, or 128 + the signal
// that ended the process.
int ShellStatus(int wait_status);

class Child {
  public:
    explicit Child(const Launch& launch);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    // False when it could not be started (its program not found, say).
    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Whether it has not ended yet; once it has, it is reaped and its status
    // kept.
    bool Running();
    // Sends it a signal while it runs; false once it has ended.
    bool Signal(int signal);
    // Its wait status once it ends (-1 if it never started), or unset when
    // it still runs after `limit`.
    std::optional<int> WaitFor(std::chrono::milliseconds limit);
    // Its wait status, waiting as long as it takes (-1 if it never started).
    int Wait();
    // Signals it and waits for it to end; its wait status.
    int Stop(int signal);

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace textdemo::testing
