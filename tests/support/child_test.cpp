// The tests' launcher of background programs: what a child is started with,
// and that none outlives its test.

#include "support/child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/files.h"

namespace textdemo::testing {
namespace {

using namespace std::chrono_literals;

TEST(Child, StartsWithTheStreamsAndEnvironmentItIsGiven)
{
    const std::string input = TempPath("in.txt");
    const std::string output = TempPath("out.txt");
    const std::string errors = TempPath("err.txt");
    std::FILE* file = std::fopen(input.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("typed\n", file);
    std::fclose(file);
    ::setenv("TEXTDEMO_CHILD_TEST_KEPT", "kept", 1);
    ::setenv("TEXTDEMO_CHILD_TEST_GONE", "gone", 1);
    ::setenv("TEXTDEMO_CHILD_TEST_SET", "old", 1);

    struct Case {
        const char* name;
        bool errors_apart;
        const char* out;
        const char* err;
    };
    // The two spaces in "kept  new" surround the removed variable, which expands to nothing. With
    // a shared output "said" comes first, because the script writes it before it reads its line.
    const Case cases[] = {
        {"errors to a file of their own",  true,       "typed kept  new\n", "said\n"},
        {       "errors with the output", false, "said\ntyped kept  new\n",       ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the first case wrote. The second case gives the child no errors file, so
        // text left there would be read as its own.
        std::remove(errors.c_str());
        Launch launch = ShellLaunch("echo said >&2; read line; echo \"$line "
                                    "$TEXTDEMO_CHILD_TEST_KEPT $TEXTDEMO_CHILD_TEST_GONE "
                                    "$TEXTDEMO_CHILD_TEST_SET\"");
        launch.input = input;
        launch.output = output;
        launch.errors = c.errors_apart ? std::optional<Stream>(errors) : std::nullopt;
        launch.environment = {"TEXTDEMO_CHILD_TEST_SET=new"};
        launch.unset = {"TEXTDEMO_CHILD_TEST_GONE"};
        Child child(launch);
        ASSERT_TRUE(child.Started());
        // The child must have ended before the files are read, or they could still be incomplete.
        const int status = child.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(ReadText(output), c.out);
        EXPECT_EQ(ReadText(errors), c.err);
    }
    for (const char* name : {"KEPT", "GONE", "SET"}) {
        ::unsetenv((std::string("TEXTDEMO_CHILD_TEST_") + name).c_str());
    }
    for (const std::string& path : {input, output, errors}) {
        std::remove(path.c_str());
    }
}

TEST(Child, WritesOnADescriptorItKeepsAndReadsAPipe)
{
    int into[2];
    int from[2];
    ASSERT_EQ(pipe(into), 0);
    ASSERT_EQ(pipe2(from, O_CLOEXEC), 0);
    // The script names the descriptor by its number in this process, so the child must have it
    // under the same number. It was made close-on-exec, and keep_fd is what lets it survive into
    // the shell.
    Launch launch = ShellLaunch("read line; echo \"got $line\" >&" + std::to_string(from[1]));
    launch.input = Stream::Descriptor(into[0]);
    launch.keep_fd = from[1];
    Child child(launch);
    ASSERT_TRUE(child.Started());
    // The child has its own copies by now. If the test kept from[1] open, the read below would
    // wait forever on a child that ended without writing, since the pipe would still have a
    // writer.
    close(into[0]);
    close(from[1]);
    ASSERT_EQ(write(into[1], "this\n", 5), 5);
    close(into[1]);
    // Zeroed, and read into with one byte held back, so the text is terminated whatever its
    // length.
    char said[32] = {};
    ASSERT_GT(read(from[0], said, sizeof said - 1), 0);
    close(from[0]);
    EXPECT_STREQ(said, "got this\n");
    EXPECT_EQ(ShellStatus(child.Wait()), 0);
}

// A runner that ignores Ctrl-C, or blocks it, must not pass that on: the
// program under test would then not end by the signal a user sends.
TEST(Child, TakesSignalsAtTheirDefaultsWhateverTheTestHas)
{
    // SIGINT is ignored and SIGTERM blocked, one for each of the two ways in which a parent's
    // signal settings reach its children.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGINT, &ignore, &before), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigset_t mask_before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &mask_before), 0);

    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        Child child(Launch{
            .argv = {"sleep", "60"}
        });
        ASSERT_TRUE(child.Started());
        // The child must still be running before the signal is sent, otherwise its end would prove
        // nothing about the signal.
        EXPECT_EQ(child.WaitFor(50ms), std::nullopt) << "ended by itself";
        EXPECT_TRUE(child.Signal(signal));
        const std::optional<int> status = child.WaitFor(10s);
        ASSERT_TRUE(status.has_value()) << "still running after the signal";
        // SIGINT is 2 and SIGTERM 15, so the statuses are 130 and 143. An ordinary exit would give
        // a number without the 128.
        EXPECT_EQ(ShellStatus(*status), 128 + signal);
        EXPECT_FALSE(child.Signal(signal)) << "signalled once ended";
    }
    // Both settings belong to the test process and would carry over to the tests run after this
    // one.
    pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
    sigaction(SIGINT, &before, nullptr);
}

TEST(Child, NoneOutlivesItsChildAndAMissingProgramIsNotStarted)
{
    // Declared outside the block because it is needed after the Child, and its Pid, are gone.
    pid_t pid = 0;
    {
        Child child(Launch{
            .argv = {"sleep", "60"}
        });
        ASSERT_TRUE(child.Started());
        pid = child.Pid();
        EXPECT_TRUE(child.Running());
    }
    // Killed and reaped: not even a zombie keeps the pid.
    errno = 0;
    // Signal 0 delivers nothing and only asks whether the pid exists. It would succeed on a
    // process that was killed but not yet waited for, so ESRCH proves the reaping too.
    EXPECT_NE(kill(pid, 0), 0);
    EXPECT_EQ(errno, ESRCH);

    Child missing(Launch{.argv = {"textdemo-no-such-program"}});
    EXPECT_FALSE(missing.Started());
    EXPECT_FALSE(missing.Running());
    EXPECT_EQ(missing.Wait(), -1);
    // Returns -1 at once instead of using up the second: Running is false for a child that never
    // started, and an unset result is kept for one that is still running.
    EXPECT_EQ(missing.WaitFor(1s), -1);
}

} // namespace
} // namespace textdemo::testing
