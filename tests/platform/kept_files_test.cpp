// The user's files under everything that can go wrong around a run: a
// failure before the show (no inodes, a name too long, too few descriptors,
// a missing library) leaves every one byte for byte; a signal at any moment
// leaves each capture finished and said; a limit is a failed write; what a
// capture replaces keeps its owner; a folder moved mid-run still gets its
// file; a link another user left in a shared folder is not followed; one
// capture that fails does not cut the others.

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/folder_test.h"
#include "support/process.h"
#include "support/text_files.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;

using testing::Listing;
using testing::Program;
using testing::Quoted;
using testing::ReadText;
using testing::RunShell;
using testing::ShellResult;

const std::string kShort = " --headless --delay 200 --seed 1 --key-at-frame 40 ";

uint32_t Le32(const std::string& bytes, std::size_t at)
{
    uint32_t value = 0;
    for (int k = 3; k >= 0; --k) {
        value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(k)]);
    }
    return value;
}

// A WAV whose sizes say what the file holds.
bool IsWholeWav(const std::string& bytes)
{
    return bytes.size() > 44 && bytes.starts_with("RIFF") && Le32(bytes, 4) == bytes.size() - 8 &&
           Le32(bytes, 40) == bytes.size() - 44;
}

bool IsPage(const std::string& bytes)
{
    return bytes.starts_with("<!DOCTYPE html>") && bytes.find("</html>") != std::string::npos;
}

bool IsRecording(const std::string& bytes)
{
    return bytes.starts_with("{\"version\": 2") && bytes.ends_with("\n");
}

// The program as a process of the test's own: standard input a pipe that
// stays open (a prompt waits on it), standard error kept in a file, every
// signal at its default, as a shell's foreground job has them.
class Running {
  public:
    Running(const std::vector<std::string>& arguments, const fs::path& folder,
            const fs::path& errors)
    {
        int input[2];
        if (pipe(input) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(input[0], STDIN_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
            for (int signal = 1; signal < NSIG; ++signal) {
                ::signal(signal, SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            std::vector<char*> argv = {const_cast<char*>(TEXTDEMO_BINARY)};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(TEXTDEMO_BINARY, argv.data());
            _exit(127);
        }
        close(input[0]);
        input_ = input[1];
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running()
    {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) {
            close(input_);
        }
    }

    bool Started() const { return pid_ > 0; }
    void Signal(int signal) const { kill(pid_, signal); }
    // The wait status; unset (and the process killed) past the limit.
    std::optional<int> Wait(std::chrono::seconds limit)
    {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < give_up) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<int> status_;
};

// Reads a FIFO the program writes: `first` bytes, then (once `between` has
// run) the rest until the writer closes it. The program's writes block
// while the test holds back, which holds the run where the test wants it.
class FifoReader {
  public:
    explicit FifoReader(const fs::path& fifo) : fifo_(fifo) {}
    ~FifoReader()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // Waits for the writer and reads `count` bytes; false after 20 s.
    bool Read(std::size_t count)
    {
        if (fd_ < 0) {
            fd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char bytes[4096];
        while (count > 0 && std::chrono::steady_clock::now() < give_up) {
            const ssize_t n = read(fd_, bytes, std::min(count, sizeof bytes));
            if (n > 0) {
                count -= static_cast<std::size_t>(n);
                continue;
            }
            pollfd wait{fd_, POLLIN, 0};
            poll(&wait, 1, 20);
        }
        return count == 0;
    }
    // Reads until the writer has gone.
    void Drain()
    {
        char bytes[65536];
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            const ssize_t n = read(fd_, bytes, sizeof bytes);
            if (n == 0) {
                return;
            }
            if (n < 0) {
                pollfd wait{fd_, POLLIN, 0};
                poll(&wait, 1, 20);
            }
        }
    }

  private:
    fs::path fifo_;
    int fd_ = -1;
};

class KeptFiles : public testing::FolderTest {
  protected:
    // Files of the user's with contents of their own, and their bytes.
    std::map<std::string, std::string> Existing(const std::vector<std::string>& names)
    {
        std::mt19937 random(7);
        std::map<std::string, std::string> files;
        for (const std::string& name : names) {
            std::string bytes(20000, '\0');
            for (char& c : bytes) {
                c = static_cast<char>(random());
            }
            std::ofstream(dir / name, std::ios::binary) << bytes;
            files[name] = bytes;
        }
        return files;
    }

    void ExpectUntouched(const std::map<std::string, std::string>& files)
    {
        for (const auto& [name, bytes] : files) {
            EXPECT_TRUE(ReadText(dir / name) == bytes) << name << " was changed";
        }
    }

    std::string Errors() const { return ReadText(dir / "errors.txt"); }
};

bool IsRoot()
{
    return geteuid() == 0;
}

// A user other than root for the tests that need one, by its ids.
std::optional<std::pair<uid_t, gid_t>> Nobody()
{
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) {
        return std::nullopt;
    }
    return std::pair{nobody->pw_uid, nobody->pw_gid};
}

// Every capture of the run at once, into the user's existing files; each
// way the run can fail before its first frame leaves them all as they were,
// says so in one line, and makes nothing.
TEST_F(KeptFiles, ALateFailureBeforeTheShowLeavesEveryFileAsItWas)
{
    const std::vector<std::string> names = {"precious.mp4", "f.bin", "r.cast",
                                            "w.wav",        "s.log", "s.png"};
    const std::string captures = "--video precious.mp4 --frames f.bin --record r.cast --wav w.wav "
                                 "--speaker-log s.log --snapshot 20:s.png ";
    fs::create_directories(dir / "lib");
    for (int major = 54; major <= 62; ++major) {
        // Empty files where the loader looks first: the libraries do not load.
        std::ofstream(dir / "lib" / ("libavutil.so." + std::to_string(major)));
    }
    struct Case {
        const char* name;
        std::string prefix; // in the shell, before the program
        std::string page;   // the --html name, in the folder
        const char* reason;
    };
    const std::string too_long(256 - 5, 'n');
    const Case cases[] = {
        {"a name longer than the folder takes",                                                        "",too_long + ".html", "File name too long"},
        {         "FFmpeg's libraries missing", "LD_LIBRARY_PATH=" + Quoted((dir / "lib").string()) + " ",
         "p.html",          "libavutil"  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto files = Existing(names);
        const std::vector<std::string> listed = Listing(dir);
        const ShellResult run = RunShell("cd " + Quoted(dir.string()) + " && " + c.prefix +
                                         Program() + kShort + captures + "--html " + c.page);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        ExpectUntouched(files);
        EXPECT_EQ(Listing(dir), listed);
    }
    // Too few descriptors, at every count up to the first that is enough:
    // each run fails before anything is replaced. (The sanitizers' runtime
    // needs descriptors of its own to check memory, and reports faults that
    // are not there when it has none.)
#if !defined(__SANITIZE_ADDRESS__)
    {
        SCOPED_TRACE("too few descriptors");
        const auto files = Existing(names);
        const std::vector<std::string> listed = Listing(dir);
        int enough = 0;
        for (int limit = 8; limit <= 64 && enough == 0; ++limit) {
            SCOPED_TRACE(limit);
            const ShellResult run =
                RunShell("cd " + Quoted(dir.string()) + " && ulimit -n " + std::to_string(limit) +
                         " && " + Program() + kShort + captures + "--html p.html");
            if (run.status == 0) {
                enough = limit;
                break;
            }
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("Too many open files"), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            ExpectUntouched(files);
            EXPECT_EQ(Listing(dir), listed);
        }
        EXPECT_GT(enough, 8) << "no count was too few";
        EXPECT_TRUE(IsPage(ReadText(dir / "p.html"))) << "no count was enough";
    }
#endif
    // A folder out of inodes: a file system of the test's own, in a mount
    // namespace, where the system allows one.
    const fs::path mount = dir / "tino";
    fs::create_directories(mount);
    const ShellResult probe =
        RunShell("unshare -rm sh -c 'mount -t tmpfs tmpfs \"$1\"' sh " + Quoted(mount.string()));
    if (probe.status != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << probe.err;
    }
    SCOPED_TRACE("a folder out of inodes");
    const auto files = Existing(names);
    // Room for one file, which the folder already has.
    const std::string inner = "mount -t tmpfs -o nr_inodes=2 tmpfs tino || exit 99\n"
                              ": > tino/x || exit 99\n" +
                              Program() + kShort + captures + "--html tino/p.html\n";
    std::ofstream(dir / "inner.sh") << inner;
    const ShellResult run =
        RunShell("cd " + Quoted(dir.string()) + " && unshare -rm bash inner.sh");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("cannot create tino/p.html: No space left on device"), std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    ExpectUntouched(files);
}

// Any name the folder takes, up to its longest, takes every capture: what
// waits for its place never needs a longer one.
TEST_F(KeptFiles, TheLongestNameTakesEveryCapture)
{
    const std::pair<const char*, const char*> captures[] = {
        {      "--html ", ".html"},
        {       "--wav ",  ".wav"},
        {    "--frames ",  ".bin"},
        {    "--record ", ".cast"},
        {     "--video ",  ".mkv"},
        {     "--video ",  ".gif"},
        {"--snapshot 5:",  ".png"},
    };
    for (const auto& [option, ending] : captures) {
        SCOPED_TRACE(option + std::string(ending));
        const std::string name = std::string(255 - std::string(ending).size(), 'n') + ending;
        std::ofstream(dir / name) << "the user's own file\n";
        const ShellResult run =
            RunShell("cd " + Quoted(dir.string()) + " && " + Program() + kShort + option + name);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(ReadText(dir / name), "the user's own file\n");
        EXPECT_EQ(Listing(dir), std::vector<std::string>{name});
        fs::remove(dir / name);
    }
}

// Each terminating signal, at the prompt and while a capture's write is
// blocked on a FIFO that nobody reads: the run ends by that signal, every
// file capture is finished whole and says what it holds, and no temporary
// file is left.
TEST_F(KeptFiles, ASignalFinishesEveryCaptureOfAHeadlessRun)
{
    const std::vector<std::string> captures = {"--html",   "p.html", "--wav",         "w.wav",
                                               "--record", "r.cast", "--speaker-log", "s.log"};
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        {
            SCOPED_TRACE("at the prompt");
            std::vector<std::string> arguments = {"--headless", "--seed", "1"};
            arguments.insert(arguments.end(), captures.begin(), captures.end());
            Running run(arguments, dir, dir / "errors.txt");
            ASSERT_TRUE(run.Started());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            run.Signal(signal);
            const std::optional<int> status = run.Wait(std::chrono::seconds(10));
            ASSERT_TRUE(status) << "did not end";
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
            EXPECT_EQ(Listing(dir), std::vector<std::string>{"errors.txt"}) << Errors();
        }
        {
            SCOPED_TRACE("blocked writing a FIFO");
            ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
            std::vector<std::string> arguments = {"--headless", "--delay",  "200", "--seed",
                                                  "1",          "--frames", "fifo"};
            arguments.insert(arguments.end(), captures.begin(), captures.end());
            Running run(arguments, dir, dir / "errors.txt");
            ASSERT_TRUE(run.Started());
            FifoReader reader(dir / "fifo");
            ASSERT_TRUE(reader.Read(8000)) << Errors();
            // The pipe fills and the run blocks in its write.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            run.Signal(signal);
            const std::optional<int> status = run.Wait(std::chrono::seconds(10));
            ASSERT_TRUE(status) << "did not end";
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
            const std::string errors = Errors();
            EXPECT_TRUE(IsPage(ReadText(dir / "p.html")));
            EXPECT_TRUE(IsWholeWav(ReadText(dir / "w.wav")));
            EXPECT_TRUE(IsRecording(ReadText(dir / "r.cast")));
            EXPECT_TRUE(ReadText(dir / "s.log").ends_with("\n"));
            for (const char* name : {"p.html", "w.wav", "r.cast", "s.log"}) {
                EXPECT_NE(errors.find(std::string("textdemo: ") + name + " holds "),
                          std::string::npos)
                    << name << ": " << errors;
            }
            EXPECT_NE(errors.find("textdemo: fifo: stopped with "), std::string::npos) << errors;
            EXPECT_EQ(Listing(dir), (std::vector<std::string>{"errors.txt", "fifo", "p.html",
                                                              "r.cast", "s.log", "w.wav"}));
        }
        for (const std::string& name : Listing(dir)) {
            fs::remove(dir / name);
        }
    }
}

// An interrupt while a capture's FIFO waits for its reader ends the run as
// an interrupt, not as a file that could not be made; nothing is made.
TEST_F(KeptFiles, AnInterruptWhileAFifoOpensIsAnInterrupt)
{
    const std::pair<const char*, const char*> captures[] = {
        {"--frames",    "fifo"},
        {  "--html",    "fifo"},
        {   "--wav",    "fifo"},
        {"--record",    "fifo"},
        { "--video", "nof.mp4"},
    };
    for (const auto& [option, fifo] : captures) {
        SCOPED_TRACE(option);
        ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0600), 0);
        Running run(
            {"--headless", "--delay", "200", "--seed", "1", "--speaker-log", "s.log", option, fifo},
            dir, dir / "errors.txt");
        ASSERT_TRUE(run.Started());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run.Signal(SIGINT);
        const std::optional<int> status = run.Wait(std::chrono::seconds(10));
        ASSERT_TRUE(status) << "did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGINT) << *status;
        EXPECT_EQ(Errors(), "");
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"errors.txt", fifo}));
        fs::remove(dir / fifo);
    }
}

// A file-size limit is a full disk, not a death: the write fails, the
// message says what was kept, the status is 1; a capture written whole
// leaves the user's file as it was.
TEST_F(KeptFiles, AFileSizeLimitIsAFailedWrite)
{
    struct Case {
        const char* name;
        std::string options;
        const char* file;
        const char* kept; // what the message says was kept
        bool whole;       // the old file stays
    };
    const Case cases[] = {
        {                     "page",               "--html p.html", "p.html", "(kept the file as it was)",  true},
        {"snapshot through the tube", "--crt --snapshot 3000:s.png",  "s.png",                          "",  true},
        {                    "sound",                 "--wav w.wav",  "w.wav",          "(kept the first ", false},
        {                "recording",             "--record r.cast", "r.cast",            " whole events)", false},
        {               "frame dump",              "--frames f.bin",  "f.bin",            " whole frames)", false},
        {                      "GIF",               "--video v.gif",  "v.gif",          "(kept the first ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string old = "the user's own file\n";
        std::ofstream(dir / c.file) << old;
        // No trap: the program itself must not die of SIGXFSZ.
        const ShellResult run =
            RunShell("cd " + Quoted(dir.string()) + " && ulimit -f 100 && " + Program() +
                     " --headless --delay 200 --seed 1 --key-at-frame 3001 " + c.options);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.kept), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        const std::string bytes = ReadText(dir / c.file);
        if (c.whole) {
            EXPECT_EQ(bytes, old);
        } else {
            EXPECT_NE(bytes, old);
            EXPECT_LE(bytes.size(), std::size_t{100} * 1024);
        }
        if (std::string(c.file) == "w.wav") {
            EXPECT_TRUE(IsWholeWav(bytes));
        }
        EXPECT_EQ(Listing(dir), std::vector<std::string>{c.file});
        fs::remove(dir / c.file);
    }
}

// What a capture replaces keeps its owner, group and permissions; where
// the user cannot give a file away (another user's, in a shared folder that
// lets them write it), the file itself is written.
TEST_F(KeptFiles, AReplacedFileKeepsItsOwnerGroupAndMode)
{
    const std::optional<std::pair<uid_t, gid_t>> nobody = Nobody();
    if (!IsRoot() || !nobody) {
        GTEST_SKIP() << "needs root and a user nobody";
    }
    const std::pair<const char*, const char*> captures[] = {
        {      "--html ", "p.html"},
        {"--snapshot 5:",  "s.png"},
        {       "--wav ",  "w.wav"},
        {    "--frames ",  "f.bin"},
        {    "--record ", "r.cast"},
        {     "--video ",  "v.mkv"},
        {     "--video ",  "v.mp4"},
    };
    for (const auto& [option, name] : captures) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        std::ofstream(path) << "the user's own file\n";
        ASSERT_EQ(chown(path.c_str(), nobody->first, nobody->second), 0);
        ASSERT_EQ(chmod(path.c_str(), 0660), 0);
        const ShellResult run =
            RunShell("cd " + Quoted(dir.string()) + " && " + Program() + kShort + option + name);
        EXPECT_EQ(run.status, 0) << run.err;
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, nobody->first);
        EXPECT_EQ(status.st_gid, nobody->second);
        EXPECT_EQ(status.st_mode & 07777, 0660u);
        EXPECT_NE(ReadText(path), "the user's own file\n");
        EXPECT_EQ(Listing(dir), std::vector<std::string>{name});
        fs::remove(path);
    }
    // As nobody, root's files that anyone may write, in a sticky folder
    // that anyone may write to: written where they are, still root's.
    if (RunShell("setpriv --reuid=nobody --regid=nogroup --clear-groups " + Program() +
                 " --version")
            .status != 0) {
        GTEST_SKIP() << "the program cannot be run as nobody here";
    }
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    for (const auto& [option, name] :
         {captures[0], captures[2], captures[3], captures[5], captures[6]}) {
        SCOPED_TRACE(std::string("as nobody: ") + name);
        const fs::path path = shared / name;
        std::ofstream(path) << "root's own file\n";
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        const ShellResult run =
            RunShell("cd " + Quoted(shared.string()) +
                     " && setpriv --reuid=nobody --regid=nogroup --clear-groups " + Program() +
                     kShort + option + name);
        EXPECT_EQ(run.status, 0) << run.err;
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(after.st_mode & 07777, 0666u);
        EXPECT_NE(ReadText(path), "root's own file\n");
        EXPECT_EQ(Listing(shared), std::vector<std::string>{name});
        fs::remove(path);
    }
}

// The folder is held from the start: moved while the show runs, it still
// gets the page under its name, and the sound goes on into it.
TEST_F(KeptFiles, AFolderMovedMidRunGetsItsFile)
{
    fs::create_directories(dir / "d2");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    Running run({"--headless", "--delay", "200", "--seed", "1", "--key-at-frame", "400", "--frames",
                 "fifo", "--html", "d2/p.html", "--wav", "d2/w.wav"},
                dir, dir / "errors.txt");
    ASSERT_TRUE(run.Started());
    FifoReader reader(dir / "fifo");
    ASSERT_TRUE(reader.Read(100 * 4000)) << Errors();
    fs::rename(dir / "d2", dir / "d2moved");
    reader.Drain();
    const std::optional<int> status = run.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Errors();
    EXPECT_EQ(Errors(), "");
    EXPECT_TRUE(IsPage(ReadText(dir / "d2moved" / "p.html")));
    const std::string sound = ReadText(dir / "d2moved" / "w.wav");
    EXPECT_TRUE(IsWholeWav(sound));
    // 399 frames of the show's 20 ms.
    EXPECT_GT(sound.size(), std::size_t{44 + 2 * 48 * 7000});
    EXPECT_EQ(Listing(dir / "d2moved"), (std::vector<std::string>{"p.html", "w.wav"}));
    EXPECT_FALSE(fs::exists(dir / "d2"));
}

// The old attack on programs that write into /tmp, in a sticky folder of the
// test's own: a link that another user made there is not followed, whatever
// the system's own guard says, and the refusal comes before the show. The
// user's own links, and the folder owner's, are.
TEST_F(KeptFiles, ALinkAnotherUserLeftInASharedFolderIsNotFollowed)
{
    const std::optional<std::pair<uid_t, gid_t>> nobody = Nobody();
    if (!IsRoot() || !nobody) {
        GTEST_SKIP() << "needs root and a user nobody";
    }
    struct Case {
        const char* name;
        mode_t folder_mode;
        bool folder_nobodys;
        bool link_nobodys;
        bool followed;
    };
    const Case cases[] = {
        {    "another user's link in a sticky folder", 01777, false,  true, false},
        {        "the user's link in a sticky folder", 01777, false, false,  true},
        {"the folder owner's link in a sticky folder", 01777,  true,  true,  true},
        {"another user's link in a folder not sticky",  0777, false,  true,  true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shared = dir / "shared";
        fs::create_directories(shared);
        ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
        if (c.folder_nobodys) {
            ASSERT_EQ(chown(shared.c_str(), nobody->first, nobody->second), 0);
        }
        std::ofstream(dir / "secret") << "root's secret\n";
        fs::create_symlink("../secret", shared / "p.html");
        if (c.link_nobodys) {
            ASSERT_EQ(lchown((shared / "p.html").c_str(), nobody->first, nobody->second), 0);
        }
        const ShellResult run =
            RunShell(Program() + kShort + "--wav " + Quoted((dir / "w.wav").string()) + " --html " +
                     Quoted((shared / "p.html").string()));
        if (c.followed) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(IsPage(ReadText(dir / "secret")));
        } else {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("is not followed"), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_EQ(ReadText(dir / "secret"), "root's secret\n");
            EXPECT_FALSE(fs::exists(dir / "w.wav")) << "the show ran";
        }
        EXPECT_TRUE(fs::is_symlink(shared / "p.html"));
        fs::remove_all(shared);
        fs::remove(dir / "secret");
        fs::remove(dir / "w.wav");
    }
}

// A snapshot whose folder is removed mid-run fails at its frame, is said
// at once, and the others go on to the end of the run: the sound as long as
// without it, the status 1. So for a capture whose writes fail.
TEST_F(KeptFiles, ASnapshotThatFailsMidRunDoesNotCutTheOthers)
{
    const std::string show = " --headless --delay 200 --seed 1 --key-at-frame 9000 ";
    ASSERT_EQ(RunShell(Program() + show + "--wav " + Quoted(In("whole.wav"))).status, 0);
    fs::create_directories(dir / "gone");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    Running run({"--headless", "--delay", "200", "--seed", "1", "--key-at-frame", "9000",
                 "--frames", "fifo", "--wav", "w.wav", "--snapshot", "8000:gone/s.png"},
                dir, dir / "errors.txt");
    ASSERT_TRUE(run.Started());
    FifoReader reader(dir / "fifo");
    ASSERT_TRUE(reader.Read(200 * 4000)) << Errors();
    fs::remove_all(dir / "gone");
    reader.Drain();
    const std::optional<int> status = run.Wait(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << Errors();
    const std::string errors = Errors();
    EXPECT_NE(errors.find("--snapshot 8000:gone/s.png"), std::string::npos) << errors;
    EXPECT_NE(errors.find("No such file or directory"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(ReadText(dir / "w.wav"), ReadText(dir / "whole.wav"));

    // Captures whose writes fail: each is closed there, the sound goes on.
    const std::optional<fs::path> full = testing::OwnDevice(dir, "full", 1, 7);
    if (!full) {
        GTEST_SKIP() << "no full device to be had";
    }
    for (const char* option : {"--frames ", "--speaker-log ", "--record "}) {
        SCOPED_TRACE(option);
        fs::remove(dir / "w.wav");
        const ShellResult failing = RunShell(Program() + show + "--wav " + Quoted(In("w.wav")) +
                                             " " + option + Quoted(full->string()));
        EXPECT_EQ(failing.status, 1) << failing.err;
        EXPECT_NE(failing.err.find("cannot write " + full->string() + ": No space left on device"),
                  std::string::npos)
            << failing.err;
        EXPECT_EQ(std::count(failing.err.begin(), failing.err.end(), '\n'), 1) << failing.err;
        EXPECT_EQ(ReadText(dir / "w.wav"), ReadText(dir / "whole.wav"));
    }
}

// A capture of a clip that the show never reached holds nothing: it is not
// made, it is said as an unreached snapshot is, and the status is the same.
TEST_F(KeptFiles, ACaptureThatGotNoFrameIsNotMade)
{
    const std::string show = " --headless --delay 200 --seed 1 --key-at-frame 100 ";
    const ShellResult snapshot = RunShell("cd " + Quoted(dir.string()) + " && " + Program() + show +
                                          "--snapshot 5000:s.png");
    ASSERT_NE(snapshot.status, 0);
    for (const char* capture : {"--wav w.wav", "--record r.cast", "--html p.html", "--video v.mkv",
                                "--video v.webm", "--video v.mp4", "--video v.gif"}) {
        SCOPED_TRACE(capture);
        const ShellResult run = RunShell("cd " + Quoted(dir.string()) + " && " + Program() + show +
                                         "--clip 5000-6000 " + capture);
        EXPECT_EQ(run.status, snapshot.status) << run.err;
        EXPECT_NE(run.err.find("not written: the run ended before the clip's first frame"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(Listing(dir).empty()) << Listing(dir).front();
    }
}

// A relative name works under a working folder deeper than the longest
// path the system takes whole, as it does for the shell.
TEST_F(KeptFiles, ARelativeNameWorksUnderADeepFolder)
{
    const std::string part(200, 'd');
    std::string deep;
    for (int level = 0; level < 25; ++level) {
        deep += (deep.empty() ? "" : "/") + part;
    }
    ASSERT_GT(deep.size() + dir.string().size(), std::size_t{PATH_MAX});
    // Made and entered a part at a time, as no one name reaches it.
    std::string script = "cd " + Quoted(dir.string()) + " && for i in $(seq 25); do mkdir " + part +
                         " && cd " + part + " || exit 99; done && " + Program() + kShort +
                         "--html p.html --wav w.wav --frames f.bin && ls";
    const ShellResult run = RunShell(script);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "f.bin\np.html\nw.wav\n");
    RunShell("rm -rf " + Quoted((dir / part).string()));
}

} // namespace
} // namespace textdemo
