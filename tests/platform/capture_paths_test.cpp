// Where the captures of the real program write: through FIFOs, pipes and
// devices, onto a symlink's target, and never into a folder or a file that
// another capture also writes.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/process.h"
#include "support/text_files.h"

namespace textdemo {
namespace {

using testing::Listing;

namespace fs = std::filesystem;

using testing::Program;
using testing::RunShell;
using testing::ShellResult;

// A short show: 39 frames get past their key poll.
const std::string kShow = " --headless --delay 200 --seed 1 --key-at-frame 40 ";

std::string Quoted(const fs::path& path)
{
    // The qualified name is needed: a string converts to a path by itself, so an unqualified call
    // here would find this very function again and never end.
    return testing::Quoted(path.string());
}

// Every test compares whole folder listings, so each needs a folder of its own that starts out
// empty. GoogleTest builds a new fixture object per test, and with it a new `dir_`.
class CapturePaths : public ::testing::Test {
  protected:
    // Runs after a failed ASSERT too, so a test that stops halfway leaves nothing for the next.
    // Links in the folder are removed as links; what they point to is not followed.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_ = testing::EmptyFolder("-paths");
};

// Runs `script` while reading everything written into the FIFO at `fifo`,
// until the run has ended. Opened without blocking, so that a run that
// never opens the FIFO (or replaces it) cannot hold the test up.
std::string ReadFifoDuring(const fs::path& fifo, const std::string& script, ShellResult& result)
{
    // The read end is opened before the run starts, so the program finds a reader as soon as it
    // opens the FIFO for writing. Close-on-exec keeps this descriptor out of the programs started
    // below, which would otherwise hold a read end of their own.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // An ASSERT cannot stand in a function that returns a value. When the open fails, the loop
    // below is skipped by its own condition, and the thread is still joined.
    EXPECT_GE(fd, 0);
    // Set by the thread only after RunShell has returned, so whoever reads true here knows that
    // the run has ended and its last bytes are already in the FIFO.
    std::atomic<bool> done = false;
    std::thread run([&] {
        result = RunShell(script);
        done = true;
    });
    std::string bytes;
    char chunk[65536];
    // `last` buys one more read after the end of the run is seen. Say a read finds nothing, then
    // the program writes 300 bytes and ends: `done` is now true, but stopping at once would lose
    // those bytes. The next pass reads them, the one after finds nothing, and only then does the
    // loop break.
    for (bool last = false; fd >= 0;) {
        // With no writer the read gives 0, and with a silent one it gives -1. Neither means the
        // end, since 0 also comes before the program has opened the FIFO at all; only `done`
        // decides.
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (last) {
            break;
        }
        last = done;
        pollfd wait{fd, POLLIN, 0};
        // The wait is capped at 20 ms because a run that never writes would otherwise not wake it,
        // and the loop has to look at `done` again.
        poll(&wait, 1, 20);
    }
    // The thread uses `script`, `result` and `done` by reference, so it must end before this
    // function returns. The caller may read `result` only after this join.
    run.join();
    close(fd);
    return bytes;
}

bool IsSpeakerLog(const std::string& text)
{
    // Digits and line ends only, with the last line complete: "878\n" passes, while "878" without
    // its line end or a line with a minus sign fails.
    return !text.empty() && text.back() == '\n' &&
           text.find_first_not_of("0123456789\n") == std::string::npos;
}

bool IsFrameDump(const std::string& bytes)
{
    // The size must be a whole number of 4000-byte frames, so a dump cut off inside a frame fails:
    // 8000 bytes pass, 8100 do not. The content is not looked at.
    return !bytes.empty() && bytes.size() % 4000 == 0;
}

bool IsRecording(const std::string& bytes)
{
    // Judges only the opening of the header line; the events after it go unchecked.
    return bytes.starts_with("{\"version\": 2");
}

// With its sizes filled in, as a file has them and a stream does not.
bool IsFinishedWav(const std::string& bytes)
{
    // More than the 44 bytes of a plain header means there must be samples too. The size is tested
    // before `compare`, which throws when its start lies past the end of the string. Bytes 4 to 7
    // are the RIFF size.
    return bytes.starts_with("RIFF") && bytes.size() > 44 &&
           bytes.compare(4, 4, "\xff\xff\xff\xff") != 0;
}

// A stream's sizes say they are not known.
bool IsStreamedWav(const std::string& bytes)
{
    return bytes.starts_with("RIFF\xff\xff\xff\xff");
}

bool IsMp4(const std::string& bytes)
{
    // An MP4 file opens with a box whose first four bytes are its length and the next four its
    // type. The length varies, so only the type is compared, again after the size check that keeps
    // `compare` from throwing.
    return bytes.size() > 8 && bytes.compare(4, 4, "ftyp") == 0;
}

// Matroska and WebM alike.
bool IsEbml(const std::string& bytes)
{
    // The four bytes are the ID of the EBML header, which both kinds open with. The document type
    // that tells them apart comes later and is not read.
    return bytes.starts_with("\x1a\x45\xdf\xa3");
}

bool IsGif(const std::string& bytes)
{
    return bytes.starts_with("GIF89a");
}

// Each case makes a FIFO, names it as the capture's file and judges the bytes that came out of the
// other end. The FIFO must still be one afterwards, with nothing beside it: a capture that wrote a
// temporary file and renamed it over its name would fail here.
TEST_F(CapturePaths, EveryCaptureIsWrittenThroughAFifo)
{
    struct Case {
        const char* name;
        std::string option;
        // A std::function, because some of the checks below are plain functions and others are
        // lambdas that carry the expected start with them.
        std::function<bool(const std::string&)> valid;
        // A video's kind is its name's.
        const char* fifo;
    };
    // The inner lambda copies `start`, since the parameter is gone once this call returns.
    // Searching backwards from position 0 can match only at the very beginning, which makes it a
    // test of the prefix.
    const auto starts = [](std::string start) {
        return [start](const std::string& bytes) { return bytes.rfind(start, 0) == 0; };
    };
    const Case cases[] = {
        {    "frame dump",      "--frames",               IsFrameDump,     "fifo"},
        {   "speaker log", "--speaker-log",              IsSpeakerLog,     "fifo"},
        {     "recording",      "--record",               IsRecording,     "fifo"},
        {     "WAV sound",         "--wav",             IsStreamedWav,     "fifo"},
        {      "web page",        "--html", starts("<!DOCTYPE html>"),     "fifo"},
        {      "snapshot", "--snapshot 5:",     starts("\x89PNG\r\n"),     "fifo"},
        {"Matroska video",       "--video",                    IsEbml, "fifo.mkv"},
        {           "GIF",       "--video",                     IsGif, "fifo.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path fifo = dir_ / c.fifo;
        // mkfifo fails on a name that exists, so each turn depends on the removal at the end of
        // the one before; most cases share the name "fifo".
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // An option that ends in a colon takes its path in the same word, as in "--snapshot
        // 5:/dir/fifo"; the others take it as the next word.
        const std::string target =
            c.option.back() == ':' ? c.option + fifo.string() : c.option + " " + Quoted(fifo);
        ShellResult run;
        const std::string bytes = ReadFifoDuring(fifo, Program() + kShow + target, run);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(c.valid(bytes)) << bytes.size() << " bytes: " << bytes.substr(0, 40);
        struct stat status {};
        // lstat looks at the name itself, so a link put in the FIFO's place would show as a link.
        ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO was replaced";
        EXPECT_EQ(Listing(dir_), std::vector<std::string>{c.fifo});
        fs::remove(fifo);
    }
}

// The page is written to a link that leads to the run's standard output, here the pipe into gzip.
// Unpacking the result shows whether the whole page, and nothing before it, went through.
TEST_F(CapturePaths, ThePageGoesThroughAPipe)
{
    const fs::path page = dir_ / "page.html.gz";
    const fs::path stdout_link = testing::OwnStdout(dir_);
    // Without pipefail the status would be that of gzip alone, and a failure of the program would
    // go unseen.
    ShellResult run = RunShell("set -o pipefail; " + Program() + kShow + "--html " +
                               Quoted(stdout_link) + " | gzip > " + Quoted(page));
    EXPECT_EQ(run.status, 0) << run.err;
    ShellResult unpacked = RunShell("gunzip -c " + Quoted(page));
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    // The start and the closing tag are both looked for, so neither a message printed ahead of the
    // page nor a page cut short would pass.
    EXPECT_EQ(unpacked.out.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(unpacked.out.find("</html>"), std::string::npos);
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"page.html.gz", "stdout"}));
    // A capture that replaced the name it was given would have left a plain file here, even if the
    // listing looked the same.
    EXPECT_TRUE(fs::is_symlink(stdout_link));
}

// Each case lays out links and an old target, lets the program write its page to "show.html", and
// then checks three things: the links are untouched, the file at their end holds the page, and no
// other file has appeared in either folder.
TEST_F(CapturePaths, ASymlinksTargetIsReplacedAndTheLinkKept)
{
    struct Case {
        const char* name;
        // What a link points to is relative to the link's own folder. The links are made in this
        // order, so "show.html" may point to a "middle" that does not exist yet, which symlinks
        // allow.
        std::vector<std::pair<std::string, std::string>> links; // name, what it points to
        const char* target;
    };
    const Case cases[] = {
        {      "relative link",                       {{"show.html", "target.html"}},     "target.html"},
        {     "link to a link", {{"show.html", "middle"}, {"middle", "target.html"}},     "target.html"},
        {"link to a subfolder",                   {{"show.html", "sub/target.html"}}, "sub/target.html"},
        {      "dangling link",                          {{"show.html", "new.html"}},        "new.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for every case, because the cleanup at the end of each turn removes it along
        // with the rest.
        fs::create_directories(dir_ / "sub");
        // The dangling link gets no old file: there the run has to create the file the link names,
        // and there are no earlier permissions to keep.
        if (std::string(c.name) != "dangling link") {
            std::ofstream(dir_ / c.target) << "the old page\n";
            // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so
            // a replacement that lost the old mode is noticed.
            fs::permissions(dir_ / c.target,
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        for (const auto& [name, points_to] : c.links) {
            fs::create_symlink(points_to, dir_ / name);
        }
        const std::vector<std::string> before = Listing(dir_);
        ShellResult run = RunShell(Program() + kShow + "--html " + Quoted(dir_ / "show.html"));
        EXPECT_EQ(run.status, 0) << run.err;
        for (const auto& [name, points_to] : c.links) {
            ASSERT_TRUE(fs::is_symlink(dir_ / name)) << name;
            // Being a link is not enough: one made again with an absolute path would lead to the
            // same file but hold another text.
            EXPECT_EQ(fs::read_symlink(dir_ / name), points_to);
        }
        EXPECT_EQ(testing::ReadText(dir_ / c.target).rfind("<!DOCTYPE html>", 0), 0u);
        // In the dangling case the listing rightly grows by "new.html", so it cannot be compared
        // with the one from before the run.
        if (std::string(c.name) != "dangling link") {
            // The replacement is as private as the file it replaced.
            EXPECT_EQ(fs::status(dir_ / c.target).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            EXPECT_EQ(Listing(dir_), before) << "a temporary file was left behind";
        }
        // For the link into the subfolder, a temporary file would lie beside the target and not
        // beside the link, so this folder is listed as well.
        EXPECT_EQ(Listing(dir_ / "sub"), std::string(c.target).starts_with("sub/")
                                             ? std::vector<std::string>{"target.html"}
                                             : std::vector<std::string>{});
        // Empties the folder but keeps it, since the next case uses the same `dir_`. The names are
        // collected before the first removal, so the loop does not walk a folder that is changing.
        for (const std::string& name : Listing(dir_)) {
            fs::remove_all(dir_ / name);
        }
    }
}

// The captures that take their file's name at their first frame, each with
// a name of its kind, whether it writes a header before the show, and a
// check that what a run of frames left is such a file.
struct FrameCapture {
    // Ends in a blank, so that the quoted path can be appended directly.
    const char* option;
    const char* name;
    // Decides the message expected when a stream gets no frame: with a header already sent, "not
    // written" would be untrue, so "holds no frame" is expected.
    bool header;
    bool (*valid)(const std::string&);
};

// The video kinds share one option and differ only in the extension of the name. The WAV check is
// the one for finished files, because these captures go to files that can be gone back to, unlike
// the FIFO's.
const FrameCapture kFrameCaptures[] = {
    {     "--frames ",  "frames.bin", false,   IsFrameDump},
    {"--speaker-log ", "speaker.log", false,  IsSpeakerLog},
    {     "--record ",   "show.cast",  true,   IsRecording},
    {        "--wav ",    "show.wav",  true, IsFinishedWav},
    {      "--video ",    "show.mp4", false,         IsMp4},
    {      "--video ",    "show.mkv", false,        IsEbml},
    {      "--video ",   "show.webm", false,        IsEbml},
    {      "--video ",    "show.gif",  true,         IsGif},
};

// A run that ends before its first frame (error 106: nothing to read at the
// prompt) leaves every file its captures name as it was: an existing one
// byte for byte and never replaced, a link and its target, no new file and
// no temporary one beside them; a FIFO stays. Each capture says so in a
// line of its own, before the error; the line after it says how to give the
// value.
TEST_F(CapturePaths, ARunEndedBeforeItsFirstFrameLeavesEveryFileAsItWas)
{
    struct Capture {
        std::string option;
        std::string name;
        // What it says, given the name on the command line and whether
        // that is a stream.
        std::function<std::string(const std::string&, bool)> says;
    };
    std::vector<Capture> captures;
    for (const FrameCapture& c : kFrameCaptures) {
        // A copy for the lambda, which is kept in `captures` and called long after this turn of
        // the loop.
        const bool header = c.header;
        captures.push_back({c.option, c.name, [header](const std::string& path, bool stream) {
                                // For example, "show.cast" in a FIFO is said to hold no frame,
                                // while the same name as a file is not written; "frames.bin" has
                                // no header and is not written in both.
                                return "textdemo: " + path + ": " +
                                       (stream && header ? "holds no frame" : "not written") +
                                       ": the run ended before its first frame\n";
                            }});
    }
    captures.push_back({"--html ", "show.html", [](const std::string& path, bool) {
                            return "textdemo: " + path +
                                   ": not written: the run ended before its first frame\n";
                        }});
    // A snapshot reports in words of its own and repeats the whole argument, with the frame it was
    // meant for, instead of the path alone.
    captures.push_back({"--snapshot 5:", "shot.png", [](const std::string& path, bool) {
                            return "textdemo: --snapshot 5:" + path +
                                   ": the show ended at frame 0; nothing written\n";
                        }});
    enum class Place { None, File, Link, Fifo };
    const std::pair<Place, const char*> places[] = {
        {Place::None,                    "no file"},
        {Place::File,           "an existing file"},
        {Place::Link, "a link to an existing file"},
        {Place::Fifo,                     "a FIFO"},
    };
    const std::string old_bytes = "the user's own file\n";
    for (const Capture& c : captures) {
        for (const auto& [place, place_name] : places) {
            SCOPED_TRACE(c.option + c.name + ", " + place_name);
            const fs::path path = dir_ / c.name;
            // The name whose file must not change: behind a link it is the target, otherwise the
            // path given to the program. With no file there, it names nothing.
            const fs::path kept = place == Place::Link ? dir_ / "kept" : path;
            if (place == Place::File || place == Place::Link) {
                std::ofstream(kept) << old_bytes;
                fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read);
            }
            if (place == Place::Link) {
                fs::create_symlink("kept", path);
            }
            if (place == Place::Fifo) {
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            }
            struct stat before {};
            // False only where no file was laid out. `before` is then not filled in, which is why
            // the comparisons with it further down depend on `existed`.
            const bool existed = lstat(kept.c_str(), &before) == 0;
            const std::vector<std::string> listed = Listing(dir_);
            // kShow is not used here, because it gives a delay. Leaving the delay out is what
            // makes the program ask for one and end there.
            const std::string script =
                Program() + " --headless --seed 1 " +
                (c.option.back() == ':' ? c.option + path.string() : c.option + Quoted(path));
            ShellResult run;
            // A FIFO needs a reader, or the program could hang on opening it. The bytes are
            // dropped: some captures send a header before the show and others send nothing.
            if (place == Place::Fifo) {
                ReadFifoDuring(path, script, run);
            } else {
                run = RunShell(script);
            }
            EXPECT_EQ(run.status, 106);
            // The whole error output is compared, so an extra warning, a second line for the
            // capture or another order would fail.
            EXPECT_EQ(run.err, c.says(path.string(), place == Place::Fifo) +
                                   "Runtime error 106: invalid numeric format\n"
                                   "textdemo: no delay value was given: add --delay 200 (or "
                                   "give one on standard input)\n");
            EXPECT_EQ(Listing(dir_), listed) << "a file was made or removed";
            struct stat after {};
            // Where nothing existed, this demands that there is still nothing.
            EXPECT_EQ(lstat(kept.c_str(), &after) == 0, existed);
            if (existed) {
                // A file written elsewhere and renamed into place would have another inode number,
                // even with the same bytes. The mode holds the file type too, so the next check
                // also proves that a FIFO stayed a FIFO.
                EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
                EXPECT_EQ(after.st_mode, before.st_mode);
            }
            if (place == Place::File || place == Place::Link) {
                EXPECT_EQ(testing::ReadText(kept), old_bytes);
            }
            if (place == Place::Link) {
                EXPECT_EQ(fs::read_symlink(path), "kept");
            }
            for (const std::string& name : Listing(dir_)) {
                fs::remove_all(dir_ / name);
            }
        }
    }
}

// A run of frames puts each capture in place of the file it names: the
// link stays, the file it names takes the capture, as private as it was,
// with nothing left beside it.
TEST_F(CapturePaths, AnExistingFileTakesACaptureOfFrames)
{
    // Sixteen runs: each of the eight captures once onto the file itself and once through a link.
    for (const FrameCapture& c : kFrameCaptures) {
        for (const bool link : {false, true}) {
            SCOPED_TRACE(std::string(c.option) + c.name + (link ? " through a link" : ""));
            const fs::path path = dir_ / c.name;
            // The linked file keeps the capture's name and lies in the subfolder, so link and
            // target have the same extension and the kind of a video does not depend on which one
            // is looked at.
            const fs::path target = link ? dir_ / "sub" / c.name : path;
            fs::create_directories(dir_ / "sub");
            std::ofstream(target) << "the user's own file\n";
            fs::permissions(target,
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            if (link) {
                fs::create_symlink(fs::path("sub") / c.name, path);
            }
            const std::vector<std::string> listed = Listing(dir_);
            ShellResult run = RunShell(Program() + kShow + c.option + Quoted(path));
            EXPECT_EQ(run.status, 0) << run.err;
            const std::string bytes = testing::ReadText(target);
            // The old text passes none of these checks: it has letters, matches no file signature,
            // and its 20 bytes are no multiple of 4000. A run that left the file alone therefore
            // cannot pass.
            EXPECT_TRUE(c.valid(bytes)) << bytes.size() << " bytes: " << bytes.substr(0, 40);
            EXPECT_EQ(fs::status(target).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            EXPECT_EQ(Listing(dir_), listed);
            // Without a link the subfolder must stay empty; with one it holds the target alone, so
            // a temporary file left beside the target would show.
            EXPECT_EQ(Listing(dir_ / "sub"),
                      link ? std::vector<std::string>{c.name} : std::vector<std::string>{});
            if (link) {
                EXPECT_EQ(fs::read_symlink(path), fs::path("sub") / c.name);
            }
            for (const std::string& name : Listing(dir_)) {
                fs::remove_all(dir_ / name);
            }
        }
    }
}

// Found before the show: with no delay given and nothing to read, a show
// that started would end at its prompt with status 106.
TEST_F(CapturePaths, AFolderOrAMissingFolderIsRefusedBeforeTheShow)
{
    // Named like a video, so that --video has a kind to go by and the refusal comes from the
    // folder and not from the name.
    fs::create_directories(dir_ / "folder.mp4");
    struct Option {
        const char* option;
        const char* says;
    };
    const Option options[] = {
        {     "--frames ",         "cannot create"},
        {"--speaker-log ",         "cannot create"},
        {     "--record ",         "cannot create"},
        {        "--wav ",         "cannot create"},
        {      "--video ",         "cannot create"},
        {       "--html ",         "cannot create"},
        { "--snapshot 5:", "cannot write the file"},
    };
    struct Place {
        const char* name;
        fs::path path;
        const char* reason;
    };
    // Each place fails for a different reason, and the system's own text for it must reach the
    // user.
    const Place places[] = {
        {        "a folder",          dir_ / "folder.mp4",            "Is a directory"},
        {"a missing folder",   dir_ / "missing" / "x.mp4", "No such file or directory"},
        {    "under a file", dir_ / "plain.txt" / "x.mp4",           "Not a directory"},
    };
    std::ofstream(dir_ / "plain.txt") << "not a folder\n";
    for (const Option& option : options) {
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(option.option) + place.name);
            // Another capture beside it, which must not be made either.
            const std::string other = std::string(option.option) == "--wav "
                                          ? "--frames " + Quoted(dir_ / "other")
                                          : "--wav " + Quoted(dir_ / "other");
            // The good capture comes first on the command line, so a program that made its files
            // one by one would already have made "other" on meeting the bad path. For --wav it is
            // a frame dump, so that no option is given twice.
            ShellResult run = RunShell(Program() + " --headless --seed 1 " + other + " " +
                                       option.option + Quoted(place.path));
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find(option.says), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(place.reason), std::string::npos) << run.err;
            // One line end in all: a single message, with none about the other capture.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            // Neither "other" nor the "missing" folder may have been made.
            EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"folder.mp4", "plain.txt"}));
            EXPECT_TRUE(fs::is_empty(dir_ / "folder.mp4"));
        }
    }
}

// The same file is reached in several ways: by the same path, another spelling, a link, a hard
// link or a shared pipe. Each must be refused with status 2 and one line naming both captures,
// before anything is written.
TEST_F(CapturePaths, TwoCapturesOfOneFileAreAUsageError)
{
    const fs::path d = dir_;
    fs::create_directories(d / "sub");
    std::ofstream(d / "t.wav") << "an old file\n";
    fs::create_symlink("t.wav", d / "link.wav");
    std::ofstream(d / "a") << "an old file\n";
    // Two names for one file with no link to resolve: comparing paths cannot tell that they are
    // the same, only the file's identity can.
    fs::create_hard_link(d / "a", d / "b");
    const std::string stdout_link = testing::OwnStdout(d).string();
    struct Case {
        const char* name;
        const char* first;
        std::string first_path;
        const char* second;
        std::string second_path;
        const char* after; // a shell pipe the run writes into, or nothing
    };
    // Several of these files do not exist yet, such as "x.cast", so there is no file identity to
    // compare and the paths have to be resolved. "sub/../x.cast" resolves only because "sub" was
    // made above.
    const Case cases[] = {
        {       "video and sound",       "--video",    (d / "k.mp4").string(),"--wav",(d / "k.mp4").string(),""                                                                                                                       },
        {        "video and page",       "--video", (d / "same.mkv").string(),        "--html",
         (d / "same.mkv").string(),       ""                                                                                    },
        {    "frame dump and log",      "--frames",        (d / "g").string(), "--speaker-log",     (d / "g").string(),
         ""                                                                                                                     },
        {         "two spellings",      "--record",   (d / "x.cast").string(),      "--frames",
         (d / "sub/../x.cast").string(),       ""                                                                               },
        { "a link and its target",         "--wav", (d / "link.wav").string(),      "--frames",
         (d / "t.wav").string(),       ""                                                                                       },
        {           "a hard link", "--speaker-log",        (d / "a").string(),      "--frames",     (d / "b").string(),       ""},
        {         "two snapshots", "--snapshot 1:",    (d / "s.png").string(),
         "--snapshot 2:", (d / "s.png").string(),       ""                                                                      },
        {"one pipe for two dumps",      "--frames",               stdout_link, "--speaker-log",            stdout_link, " | cat"},
    };
    // Taken once after all the setup, since no case may change the folder.
    const std::vector<std::string> before = Listing(d);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Used twice: with a quoted path for the shell and with a bare one for the message, so
        // `--frames '/dir/g'` is run and `--frames /dir/g` is looked for in the error.
        const auto argument = [](const char* option, const std::string& path) {
            return std::string(option).back() == ':' ? std::string(option) + path
                                                     : std::string(option) + " " + path;
        };
        // pipefail matters for the case that ends in "| cat", where the status would otherwise be
        // that of cat.
        ShellResult run = RunShell("set -o pipefail; " + Program() + kShow +
                                   argument(c.first, "'" + c.first_path + "'") + " " +
                                   argument(c.second, "'" + c.second_path + "'") + c.after);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(argument(c.first, c.first_path)), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(argument(c.second, c.second_path)), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(Listing(d), before) << "a file was made";
        // An old file that had been opened for writing before the clash was found would be empty
        // by now.
        EXPECT_EQ(testing::ReadText(d / "t.wav"), "an old file\n");
    }
}

// What takes any number of writers and keeps nothing may serve several
// captures.
TEST_F(CapturePaths, TheNullDeviceTakesEveryCapture)
{
    // 1 and 3 are the major and minor numbers of the null device on Linux. Making a device node
    // usually takes privileges, so the test is skipped where none can be had.
    const std::optional<fs::path> null = testing::OwnDevice(dir_, "null", 1, 3);
    if (!null) {
        GTEST_SKIP() << "no null device to be had";
    }
    std::string arguments;
    // All of these name one path, which for a plain file or a pipe is the usage error tested
    // above.
    for (const char* option :
         {"--frames ", "--speaker-log ", "--wav ", "--record ", "--html ", "--snapshot 3:"}) {
        arguments += option + Quoted(*null) + " ";
    }
    ShellResult run = RunShell(Program() + kShow + arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    // Sharing the device must not even bring a warning.
    EXPECT_EQ(run.err, "");
    struct stat status {};
    ASSERT_EQ(lstat(null->c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << "the device was replaced";
}

} // namespace
} // namespace textdemo
