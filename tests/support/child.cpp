/*
 * Starts programs with posix_spawnp and follows them until they are reaped. The constructor turns
 * a Launch into argument and environment arrays, file actions and signal attributes. After that,
 * pid_ and status_ hold all the state: pid_ stays -1 if nothing was started, and status_ is filled
 * once, by whichever of Running and Wait reaps the process. Signal, WaitFor, Stop and the
 * destructor work through those two, so a child already reaped is not signalled or waited for
 * again.
 */
#include "support/child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace textdemo::testing {
namespace {

// The test's environment with `launch`'s changes: a variable set there
// replaces the test's of the same name.
std::vector<std::string> Environment(const Launch& launch)
{
    // "PATH=/bin" gives "PATH"; an entry without an equals sign is taken whole, as substr then
    // runs to the end.
    auto name_of = [](const std::string& variable) {
        return variable.substr(0, variable.find('='));
    };
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string name = name_of(*variable);
        bool replaced = false;
        for (const std::string& other : launch.unset) {
            replaced = replaced || other == name;
        }
        for (const std::string& other : launch.environment) {
            replaced = replaced || name_of(other) == name;
        }
        if (!replaced) {
            environment.emplace_back(*variable);
        }
    }
    // Added after the filtering, so a name listed in both `unset` and `environment` ends up set.
    environment.insert(environment.end(), launch.environment.begin(), launch.environment.end());
    return environment;
}

// Only records the step, which is carried out in the child in the order added. A descriptor takes
// precedence over the path, and `flags` matter for a path alone.
void Redirect(posix_spawn_file_actions_t& actions, const Stream& stream, int target, int flags)
{
    if (stream.fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stream.fd, target);
    } else {
        posix_spawn_file_actions_addopen(&actions, target, stream.path.c_str(), flags, 0644);
    }
}

// The pointers lead into `strings`, which must outlive them and stay unchanged while they are
// used. The closing null marks the end of the array, as exec requires.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

Launch ShellLaunch(const std::string& script)
{
    return Launch{
        .argv = {"/bin/sh", "-c", script}
    };
}

Launch TextdemoLaunch(const std::vector<std::string>& arguments)
{
    Launch launch{.argv = {TEXTDEMO_BINARY}};
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    return launch;
}

std::string ReadToEnd(int fd)
{
    std::string text;
    char bytes[65536];
    // Zero is the end of the data. An interrupted read is tried again, and any other error ends
    // the loop with what has arrived so far.
    for (ssize_t n; (n = read(fd, bytes, sizeof bytes)) != 0;) {
        if (n > 0) {
            text.append(bytes, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(fd);
    return text;
}

int ShellStatus(int wait_status)
{
    // An exit with 3 gives 3, and an end by SIGKILL, signal 9, gives 137.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

Child::Child(const Launch& launch)
{
    if (launch.argv.empty()) {
        return;
    }
    std::vector<std::string> argv = launch.argv;
    std::vector<std::string> environment = Environment(launch);
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    Redirect(actions, launch.input, STDIN_FILENO, O_RDONLY);
    Redirect(actions, launch.output, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    // Comes after the output's redirection because sharing copies whatever descriptor 1 is at that
    // moment; done earlier, errors would go to the test's own output.
    if (launch.errors) {
        Redirect(actions, *launch.errors, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    } else {
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (launch.keep_fd > STDERR_FILENO) {
        // A dup2 onto itself clears close-on-exec (a pipe's end made with it).
        posix_spawn_file_actions_adddup2(&actions, launch.keep_fd, launch.keep_fd);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored signals and the signal mask both survive exec, so both are reset here. The sets take
    // effect only through the two flags.
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()) == 0) {
        pid_ = pid;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child()
{
    if (Running()) {
        Stop(SIGKILL);
    }
}

bool Child::Running()
{
    if (pid_ <= 0 || status_) {
        return false;
    }
    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = waitpid(pid_, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == pid_) {
        status_ = status;
        return false;
    }
    // Zero from waitpid means still running; an error other than an interruption counts as ended,
    // with no status stored.
    return reaped == 0;
}

bool Child::Signal(int signal)
{
    // Running comes first because it reaps a child that has ended, whose pid the system may then
    // give to another process.
    return Running() && kill(pid_, signal) == 0;
}

std::optional<int> Child::WaitFor(std::chrono::milliseconds limit)
{
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Running has already stored the status of a child it reaped, so this does not block.
    return Wait();
}

int Child::Wait()
{
    if (pid_ > 0 && !status_) {
        int status = 0;
        pid_t reaped = 0;
        do {
            reaped = waitpid(pid_, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == pid_) {
            status_ = status;
        }
    }
    return status_.value_or(-1);
}

int Child::Stop(int signal)
{
    // The result is not needed: if the child has already ended, Wait returns the status kept. A
    // child that survives the signal keeps Wait blocked.
    Signal(signal);
    return Wait();
}

} // namespace textdemo::testing
