// The program run as a real process: exit statuses, messages and the capture
// files as a user sees them.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

// `status` is the program's own exit status and `err` its whole standard error. Standard output is
// left out because Run drops it.
struct Outcome {
    int status;
    std::string err;
};

class Program : public ::testing::Test {
  protected:
    void SetUp() override { dir = textdemo::testing::EmptyFolder("program"); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs textdemo with the arguments and standard input given, in the shell.
    Outcome Run(const std::string& arguments, const std::string& input = "")
    {
        // The input is used as printf's format, so the "\\n" in a test's literal arrives as a
        // backslash and an n, and printf makes the newline. A percent sign or a single quote in
        // the input would therefore change its meaning. The arguments are not quoted, so the shell
        // splits them at spaces. A pipeline's status is that of its last command, which makes it
        // the program's and not printf's.
        const textdemo::testing::ShellResult run =
            textdemo::testing::RunShell("printf '" + input + "' | " + textdemo::testing::Program() +
                                        " " + arguments + " >/dev/null");
        return {run.status, run.err};
    }

    fs::path dir;
};

// Input that ends before anything is typed is most often no input at all:
// the error is followed by how to give the value.
TEST_F(Program, InvalidEntryIsRuntimeError106)
{
    const std::string error = "Runtime error 106: invalid numeric format\n";
    const std::string how =
        "textdemo: no delay value was given: add --delay 200 (or give one on standard input)\n";
    struct Case {
        const char* name;
        std::string input;
        // Chooses the expected text: with true the hint must follow the error, with false the
        // error must stand alone.
        bool nothing_typed;
    };
    // The entry is refused once it passes the longest, before its end.
    const std::string long_line = std::string(5000, '1') + "\\n";
    // 4294967296 is 2 to the 32nd, one more than 32 bits can hold, and "200x" shows that a valid
    // beginning is not enough. The last two rows hold nothing but blanks and newlines, so they
    // count as no entry and get the hint.
    const Case cases[] = {
        {                       "letters",        "abc\\n", false},
        {              "trailing garbage",       "200x\\n", false},
        {                "out of 32 bits", "4294967296\\n", false},
        { "a line past the longest entry",       long_line, false},
        {                  "end of input",              "",  true},
        {"only blank lines, then the end",      "\\n  \\n",  true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = Run("--headless", c.input);
        EXPECT_EQ(outcome.status, 106);
        // The whole of standard error is compared, so a hint printed after a real but wrong entry
        // fails as surely as a missing one.
        EXPECT_EQ(outcome.err, c.nothing_typed ? error + how : error);
    }
}

TEST_F(Program, BlankLinesBeforeTheNumberAreSkipped)
{
    // Two empty lines and two leading spaces come before the number. An entry taken from the first
    // line would end with status 106 instead.
    EXPECT_EQ(Run("--headless", "\\n\\n  150\\n").status, 0);
}

TEST_F(Program, BadCommandLinesAreUsageErrors)
{
    // 2147483648 is one above the largest signed 32-bit number, so the delay's range is narrower
    // than the unsigned one. An option given last on the line, such as "--delay", has no value to
    // take.
    const char* cases[] = {
        "--headless --bogus",
        "--headless --delay",
        "--headless --delay abc",
        "--headless --delay 2147483648",
        "--headless --seed -1",
        "--headless --frames",
        "--headless extra",
        // The scripted key belongs to the headless machine only.
        "--key-at-frame 3",
    };
    for (const char* arguments : cases) {
        SCOPED_TRACE(arguments);
        // A good delay waits on standard input, so a bad line that was let through would not end
        // with the 106 of a missing entry. Status 2 has to come from the arguments themselves.
        Outcome outcome = Run(arguments, "200\\n");
        EXPECT_EQ(outcome.status, 2);
        // The first newline must also be the last character: in "abc\n" it is at 3 and the size is
        // 4. Text after the first newline moves the end further on and fails.
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
    }
}

TEST_F(Program, UsageErrorsNameTheOptionAndWhatItTakes)
{
    struct Case {
        const char* arguments;
        const char* message;
    };
    // Rejected values are quoted back as typed, while a missing value is answered with what the
    // option needs. The unknown "--bogus=1" is named without its "=1". 101 and 0 each lie one step
    // outside the range their message gives.
    const Case cases[] = {
        {    "--volume abc","textdemo: --volume: 'abc' is not a whole number from 0 to 100\n"                            },
        {    "--volume 101",           "textdemo: --volume: '101' is not a whole number from 0 to 100\n"},
        {     "--volume 5x",            "textdemo: --volume: '5x' is not a whole number from 0 to 100\n"},
        {     "--delay 1.5",                   "textdemo: --delay: '1.5' is not a 32-bit whole number\n"},
        {         "--delay",                          "textdemo: --delay: needs a 32-bit whole number\n"},
        {        "--frames",                                   "textdemo: --frames: needs a file name\n"},
        {      "--colors 8",          "textdemo: --colors: '8' is not one of auto, 16, 256, truecolor\n"},
        {    "--audio loud",                      "textdemo: --audio: 'loud' is not one of auto, none\n"},
        {"--key-at-frame 0",
         "textdemo: --key-at-frame: '0' is not a whole number from 1 to 4294967295\n"                   },
        {       "--bogus=1",                 "textdemo: --bogus: no such option (see textdemo --help)\n"},
        {           "extra", "textdemo: 'extra': the program takes no arguments (see textdemo --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome outcome = Run(std::string("--headless ") + c.arguments, "200\\n");
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, c.message);
    }
    // Kept out of the table because the loop puts --headless before every case, and this message
    // depends on its absence.
    Outcome outcome = Run("--key-at-frame 3", "200\\n");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "textdemo: --key-at-frame: needs --headless\n");
}

TEST_F(Program, HelpAndVersionSucceed)
{
    // Nothing is piped in, and a headless run without a delay would end with 106, so status 0
    // shows that these two are answered without an entry.
    EXPECT_EQ(Run("--help").status, 0);
    EXPECT_EQ(Run("--version").status, 0);
}

// The scenes as a user looks them up to pick one: by number and name, with
// their frames and times.
TEST_F(Program, ListsTheScenesWithTheirFramesAndTimes)
{
    // At 20 ms a frame a scene starts at (first - 1) * 20 ms and lasts (last - first + 1) * 20 ms.
    // The second scene starts after 1152 frames, at 23.04 s, and its 460 frames last 9.20 s. All
    // 10568 frames make 211.36 s, shown as 3:31.36. Changing one scene's length moves every later
    // row and the total.
    const char* expected =
        "scene  name                first   last    start   length\n"
        "    1  loading-bar             1   1152  0:00.00  0:23.04\n"
        "    2  intro-scroller       1153   1612  0:23.04  0:09.20\n"
        "    3  plasma-letters       1613   2342  0:32.24  0:14.60\n"
        "    4  plasma               2343   2902  0:46.84  0:11.20\n"
        "    5  plasma-road          2903   3452  0:58.04  0:11.00\n"
        "    6  part-two             3453   3572  1:09.04  0:02.40\n"
        "    7  blank                3573   3722  1:11.44  0:03.00\n"
        "    8  gaming-scroller      3723   4652  1:14.44  0:18.60\n"
        "    9  precalc-scroller     4653   5172  1:33.04  0:10.40\n"
        "   10  curtain              5173   5423  1:43.44  0:05.02\n"
        "   11  pong                 5424   5823  1:48.46  0:08.00\n"
        "   12  pentagram            5824   6193  1:56.46  0:07.40\n"
        "   13  pentagram-scroller   6194   6693  2:03.86  0:10.00\n"
        "   14  braid                6694   7293  2:13.86  0:12.00\n"
        "   15  braid-fade           7294   7543  2:25.86  0:05.00\n"
        "   16  credits              7544  10568  2:30.86  1:00.50\n"
        "At --delay 200 (20 ms a frame): the show's 10568 frames last 3:31.36.\n";
    // Answered as --help is, whatever else the line holds.
    for (const char* line : {"--list-scenes", "--volume abc --list-scenes --bogus"}) {
        SCOPED_TRACE(line);
        // Calls RunShell itself because Run sends standard output to /dev/null, and here that
        // output is what is compared.
        const textdemo::testing::ShellResult run =
            textdemo::testing::RunShell(textdemo::testing::Program() + " " + line);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, expected);
    }

    // That the times are those of a run at that delay, the page of the
    // whole show checks in the browser (tests/platform/web/page_test.mjs):
    // its engine marks each scene where the list starts it.
}

TEST_F(Program, WritesOneRecordOfEachCapturePerFrame)
{
    fs::path frames = dir / "f.bin";
    fs::path log = dir / "s.txt";
    Outcome outcome = Run("--headless --delay 200 --frames " + frames.string() + " --speaker-log " +
                          log.string());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::ifstream lines(log);
    // Counts the log's lines, one record each, and is later the measure for the size of the frames
    // file.
    std::size_t records = 0;
    for (std::string line; std::getline(lines, line); ++records) {
        // Needs its own check, since the search for a character other than a digit finds nothing
        // in an empty line and would accept it.
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
    }
    // Without this, two empty captures would agree with each other and satisfy the size comparison
    // below.
    ASSERT_GT(records, 0u);
    // Each line of the log stands for one record of 4000 bytes, so 3 lines would need exactly
    // 12000. A frame missing from either capture, or one cut short, breaks the equality.
    EXPECT_EQ(fs::file_size(frames), records * 4000);
}

TEST_F(Program, CaptureThatCannotBeWrittenFails)
{
    struct Case {
        const char* name;
        std::string arguments;
    };
    // The folder "no" is never created, so the first two rows fail when the file is opened.
    // /dev/full opens normally and refuses the data with "no space left", so the last two fail
    // only on writing or flushing.
    const Case cases[] = {
        {"frames into a missing folder",      "--frames " + (dir / "no" / "f.bin").string()},
        {   "log into a missing folder", "--speaker-log " + (dir / "no" / "s.txt").string()},
        {       "frames on a full disk",                               "--frames /dev/full"},
        {          "log on a full disk",                          "--speaker-log /dev/full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = Run("--headless --delay 200 " + c.arguments);
        // A capture that fails gives 1, which keeps it apart from the 2 of a usage error.
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("textdemo: cannot"), std::string::npos) << outcome.err;
    }
}

TEST_F(Program, ABadFontIsAUsageErrorBeforeTheShow)
{
    // The stream is a temporary, destroyed at the end of its statement, so the bytes are flushed
    // and the file closed before its path is handed to a run.
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    struct Case {
        const char* name;
        std::string path;
        const char* says;
    };
    // The length 4 is given for "cut.psf" because its third byte is zero: built from the pointer
    // alone, the string would stop after two bytes. Three more bytes follow those four. For the
    // folder, only the option's name is expected in the message.
    const Case cases[] = {
        {  "missing file", (dir / "none.psf").string(),                  "cannot open"},
        {    "not a font",            write("text.psf",              "hello, world\n"),"bad magic"},
        {"cut-off glyphs",             write("cut.psf", std::string("\x36\x04\x00\x10",                              4) + "abc"),
         "truncated"},
        {      "a folder",                dir.string(),                       "--font"                                                                },
    };
    // All cases share this path, and its absence is checked after each run, so a file created by
    // one case would show in the later ones too.
    fs::path frames = dir / "f.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome =
            Run("--headless --delay 200 --frames " + frames.string() + " --font " + c.path);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
        EXPECT_FALSE(fs::exists(frames)) << "nothing is created before the font is read";
    }
}

// Without the SDL library (an empty file where the loader looks first) the
// window says which library is missing and the Debian package to install,
// not that the session has no display.
TEST_F(Program, AWindowWithoutTheSdlLibraryNamesThePackage)
{
    std::ofstream(dir / "libSDL2-2.0.so.0");
    // The variable has to stand directly before the program's name to reach it, which Run's
    // pipeline leaves no room for. An empty file has no ELF header, so the loader finds the
    // library by name but cannot load it.
    const textdemo::testing::ShellResult run = textdemo::testing::RunShell(
        "LD_LIBRARY_PATH=" + textdemo::testing::Quoted(dir.string()) + " " +
        textdemo::testing::Program() + " --window --delay 200 --seed 1");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--window needs the SDL 2 library"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("libsdl2-2.0-0"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("graphical session"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
}

} // namespace
