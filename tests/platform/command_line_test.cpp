// The command line parsed in the test's own process: what each line sets,
// the one-line messages of the lines that are wrong, and --help's layout at
// several widths.

#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/schedule.h"
#include "platform/completions.h"
#include "platform/setup/program_options.h"
#include "support/text_files.h"

namespace textdemo {
namespace {

using testing::Lines;

// Feeds command lines, written as plain strings, to the parser and compares the status, standard
// error and filled options with expected values. Parse does this for the tests of single lines,
// through the same ParseCommandLine for each. ParseDeclared builds the parser by hand, so that a
// test can choose the order in which the options are declared. ProgramHelp lays out the help at a
// chosen width without a process, and the last test alone runs the built program, on a
// pseudo-terminal and into a pipe. Most tests are tables of rows run in a loop, with the row's
// text put in the trace of a failure.
struct Parsed {
    // A refused line gives kUsageError and a line that parses gives kGoOn; the test of --help
    // expects a plain 0, for a line that was answered and leaves nothing to run.
    int status;
    std::string err;
    PlatformOptions options;
};

// What main hands the command line of the show's scenes.
PlatformOptions ShowOptions()
{
    PlatformOptions options;
    options.show.show_frames = ShowFrameCount();
    // Both lists grow in the same pass, so one index means the same scene in each: entry 0 of
    // scene_frames is the length of the scene whose name is entry 0 of scene_names.
    for (const Scene& scene : Schedule()) {
        options.show.scene_frames.push_back(SceneFrameCount(scene));
        options.show.scene_names.emplace_back(scene.name);
    }
    return options;
}

// Words are cut at blanks alone, with no quoting as in a shell, so a value holding a blank cannot
// be written in a test line. Each call starts from fresh options, and nothing set by one line is
// seen by the next.
Parsed Parse(const std::string& line)
{
    std::vector<std::string> words = {"textdemo"};
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        // Reading from a stream skips blanks and so cannot yield an empty word; two single quotes
        // standing alone are the way to write one.
        words.push_back(word == "''" ? "" : word);
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        // These pointers go into the strings held by words, so words must be complete before this
        // loop starts: a later push_back could move the strings and leave argv pointing at freed
        // memory. The list has no null at its end, and the count passed along with it is what
        // bounds it.
        argv.push_back(word.c_str());
    }
    Parsed parsed{0, "", ShowOptions()};
    ::testing::internal::CaptureStderr();
    // The capture opened just before takes what the parser writes to standard error, and fetching
    // it on the next line also closes it. One has to be closed before another is opened, so no
    // return may come between the two.
    parsed.status = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed.options);
    parsed.err = ::testing::internal::GetCapturedStderr();
    return parsed;
}

TEST(CommandLine, TheLastOfAnOptionGivenTwiceWins)
{
    Parsed parsed = Parse("--headless --headless --seed 1 --seed 2 --volume 10 --volume 20 "
                          "--colors 16 --colors 256 --delay 100 --delay 200 --frames a --frames b "
                          "--video a.mp4 --video-quality lossless --video-quality 20");
    ASSERT_EQ(parsed.status, kGoOn) << parsed.err;
    EXPECT_TRUE(parsed.options.headless.on);
    EXPECT_EQ(parsed.options.show.seed, 2u);
    EXPECT_EQ(parsed.options.audio.volume_percent, 20);
    EXPECT_EQ(parsed.options.terminal.colours, ColourDepth::Palette256);
    EXPECT_EQ(parsed.options.show.delay_entry, "200");
    EXPECT_EQ(parsed.options.dumps.frames_path, "b");
    EXPECT_EQ(parsed.options.video.quality, 20);
    // The first --video-quality set lossless and the second gave a number. The later value has to
    // take back the flag as well as store 20, or both would be in force.
    EXPECT_FALSE(parsed.options.video.lossless);

    // A bad value is refused even where a later one would win.
    parsed = Parse("--seed x --seed 2");
    EXPECT_EQ(parsed.status, kUsageError);
    EXPECT_EQ(parsed.err, "textdemo: --seed: 'x' is not a whole number from 0 to 4294967295\n");
}

// --crt's value may be left out (the flat tube), given as the next word or
// after "="; it needs something that draws pictures.
TEST(CommandLine, CrtTakesAnOptionalShape)
{
    struct Case {
        const char* line;
        int status;
        // Compared only in the rows that parse; in a refused row the nullopt merely fills the
        // place.
        std::optional<CrtShape> crt;
        const char* err;
    };
    // An optional value raises the question of what the next word is. In "--crt --window" the next
    // word is an option, so --crt stands alone and means flat; in "--crt round" it is taken as the
    // shape and refused. A GIF refuses --crt even when a snapshot on the same line could have used
    // it.
    const Case cases[] = {
        {                                         "--window",       kGoOn,     std::nullopt,""                                                                                            },
        {                                   "--window --crt",       kGoOn,   CrtShape::Flat, ""},
        {                                   "--crt --window",       kGoOn,   CrtShape::Flat, ""},
        {                            "--window --crt curved",       kGoOn, CrtShape::Curved, ""},
        {                  "--snapshot 1:a.png --crt=curved",       kGoOn, CrtShape::Curved, ""},
        {                 "--window --crt curved --crt flat",       kGoOn,   CrtShape::Flat, ""},
        {                                            "--crt", kUsageError,     std::nullopt,
         "textdemo: --crt: needs --window, --snapshot or --video\n"                            },
        {            "--headless --crt curved --video v.mp4",       kGoOn, CrtShape::Curved, ""},
        {                  "--headless --video v.webm --crt",       kGoOn,   CrtShape::Flat, ""},
        {                   "--headless --crt --video v.gif", kUsageError,     std::nullopt,
         "textdemo: --crt: does not apply to a GIF, whose 16 colours are always exact\n"       },
        {"--headless --crt --snapshot 1:a.png --video v.gif", kUsageError,     std::nullopt,
         "textdemo: --crt: does not apply to a GIF, whose 16 colours are always exact\n"       },
        {                             "--window --crt round", kUsageError,     std::nullopt,
         "textdemo: --crt: 'round' is not one of flat, curved\n"                               },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Parsed parsed = Parse(c.line);
        EXPECT_EQ(parsed.status, c.status);
        EXPECT_EQ(parsed.err, c.err);
        if (c.status == kGoOn) {
            EXPECT_EQ(parsed.options.picture.crt, c.crt);
        }
    }
}

TEST(CommandLine, SnapshotsAreAllKeptInOrder)
{
    // Frame 9 is asked for twice, around frame 3. All three requests must remain as typed: the
    // list is neither sorted by frame nor cleared of a repeated one, unlike the options where the
    // last value wins.
    Parsed parsed = Parse("--snapshot 9:b.png --snapshot 3:a.png --snapshot 9:c.png");
    ASSERT_EQ(parsed.status, kGoOn) << parsed.err;
    ASSERT_EQ(parsed.options.snapshots.requests.size(), 3u);
    EXPECT_EQ(parsed.options.snapshots.requests[0].frame, 9u);
    EXPECT_EQ(parsed.options.snapshots.requests[1].path, "a.png");
    EXPECT_EQ(parsed.options.snapshots.requests[2].path, "c.png");
}

TEST(CommandLine, ValuesAreReadAsTheirOptionsSay)
{
    // These values sit at the edges of what is accepted: 4294967295 is the largest seed and is
    // written with a plus sign, and 63 is a quality that a .webm takes but an H.264 video, limited
    // to 0..51, would refuse.
    Parsed parsed =
        Parse("--headless --seed +4294967295 --volume 010 --key-at-frame 7 --audio none "
              "--video x.webm --video-size 720x400 --video-quality 63 --video-aspect 1:1 "
              "--snapshot-aspect 4:3");
    ASSERT_EQ(parsed.status, kGoOn) << parsed.err;
    EXPECT_EQ(parsed.options.show.seed, 4294967295u);
    EXPECT_EQ(parsed.options.audio.volume_percent, 10) << "decimal, not octal";
    EXPECT_EQ(parsed.options.headless.key_at_frame, 7u);
    EXPECT_EQ(parsed.options.audio.mode, AudioMode::None);
    EXPECT_EQ(parsed.options.video.width, 720);
    EXPECT_EQ(parsed.options.video.height, 400);
    EXPECT_EQ(parsed.options.video.quality, 63);
    EXPECT_EQ(parsed.options.video.aspect, PictureAspect::Square);
    EXPECT_EQ(parsed.options.snapshots.aspect, PictureAspect::FourThree);
}

// COLORTERM's two spellings of 24-bit colour are both taken, and the
// messages list each choice once.
TEST(CommandLine, ColoursTakeWhatColortermSays)
{
    struct Case {
        const char* value;
        ColourDepth colours;
    };
    const Case cases[] = {
        {     "auto",       ColourDepth::Auto},
        {       "16",     ColourDepth::Ansi16},
        {      "256", ColourDepth::Palette256},
        {"truecolor", ColourDepth::TrueColour},
        {    "24bit", ColourDepth::TrueColour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Parsed parsed = Parse(std::string("--colors ") + c.value);
        ASSERT_EQ(parsed.status, kGoOn) << parsed.err;
        EXPECT_EQ(parsed.options.terminal.colours, c.colours);
    }
    Parsed parsed = Parse("--colors 24-bit");
    EXPECT_EQ(parsed.status, kUsageError);
    EXPECT_EQ(parsed.err, "textdemo: --colors: '24-bit' is not one of auto, 16, 256, truecolor\n");
}

// A scene by its number or its name is the same stretch of the show.
TEST(CommandLine, ClipTakesASceneByNumberOrName)
{
    struct Case {
        const char* scene;
        FrameClip clip;
    };
    // Both ends of a clip belong to it and frames count from 1: plasma ends at 2902 and
    // plasma-road begins at 2903, so plasma lasts 2902 - 2343 + 1 = 560 frames. The numbers are
    // written out here, not worked out from Schedule(), so changing the length of a scene shifts
    // the rows of the scenes after it.
    const Case cases[] = {
        {          "1",     {1, 1152}},
        {"loading-bar",     {1, 1152}},
        {          "4",  {2343, 2902}},
        {     "plasma",  {2343, 2902}},
        {"plasma-road",  {2903, 3452}},
        {         "16", {7544, 10568}},
        {    "credits", {7544, 10568}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        Parsed parsed = Parse(std::string("--video x.mp4 --clip scene:") + c.scene);
        ASSERT_EQ(parsed.status, kGoOn) << parsed.err;
        EXPECT_EQ(parsed.options.show.clip, c.clip);
    }
}

TEST(CommandLine, RelationsHoldWhateverTheOrder)
{
    struct Case {
        const char* line;
        const char* err; // "" when the line is good
    };
    // A relation can be judged only when the whole line has been read. "--video-quality 60 --video
    // x.mp4" gives the number before the file whose type sets its range: 60 is refused for .mp4
    // and good for .webm. Repeating --window must still give a single message.
    const Case cases[] = {
        {       "--key-at-frame 3 --headless",    ""                                              },
        {       "--headless --key-at-frame 3",                                                  ""},
        {                  "--key-at-frame 3",      "textdemo: --key-at-frame: needs --headless\n"},
        {"--aspect 1:1 --fullscreen --window",                                                  ""},
        {                      "--fullscreen",          "textdemo: --fullscreen: needs --window\n"},
        {          "--record x.cast --window",   "textdemo: --window: does not go with --record\n"},
        {      "--headless --window --window", "textdemo: --window: does not go with --headless\n"},
        {  "--video-quality 60 --video x.mp4",
         "textdemo: --video-quality: 60 is outside 0..51 for this H.264 video\n"                  },
        { "--video-quality 60 --video x.webm",                                                  ""},
        {              "--video-size 720x400",           "textdemo: --video-size: needs --video\n"},
        {                "--video-aspect 1:1",         "textdemo: --video-aspect: needs --video\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Parsed parsed = Parse(c.line);
        // The row carries no status of its own: an empty message stands for kGoOn and any other
        // for kUsageError.
        EXPECT_EQ(parsed.status, *c.err == '\0' ? kGoOn : kUsageError);
        EXPECT_EQ(parsed.err, c.err);
    }
}

// What one order of the parts' declarations makes of a line, and of the
// help and the completions.
struct Declared {
    Parsed parsed;
    std::string help;
    std::string completions;
};

// Does the work of Parse on a parser put together here, because ParseCommandLine leaves no way to
// pass the declarations in another order. The help and the completion script are taken from that
// same parser after it has read the line, for refused lines too.
Declared ParseDeclared(const std::string& text, const std::vector<OptionDeclaration>& declarations)
{
    std::vector<std::string> words = {"textdemo"};
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    // Made before the parser below, which is given a reference to these options: line.Parse
    // receives only the words, so the values land in what AddProgramOptions was handed. Being
    // declared first, it also outlives the parser.
    Declared declared{
        {0, "", ShowOptions()},
        "", ""
    };
    CommandLine line("textdemo", "0");
    AddProgramOptions(line, declared.parsed.options, declarations);
    ::testing::internal::CaptureStderr();
    declared.parsed.status = line.Parse(static_cast<int>(argv.size()), argv.data());
    declared.parsed.err = ::testing::internal::GetCapturedStderr();
    // A fixed width, so that two orders can be compared character by character wherever the test
    // runs.
    declared.help = line.Help(80);
    declared.completions = CompletionScript(line, Shell::Bash);
    return declared;
}

// Each part declares its own options, some of them checked against another
// part's (--crt against the video's GIF, --window against --headless): in
// whatever order the parts declare them, a line reads the same, fails with
// the same message, and the help and the completions list the same.
TEST(ProgramOptions, NoPartDependsOnTheOrderOfDeclaration)
{
    // Lines with one fault at most: of two, the parser tells the one it
    // checks first.
    struct Case {
        const char* line;
        int status;
    };
    const Case cases[] = {
        {                                                                      "",       kGoOn},
        {                      "--headless --key-at-frame 3 --seed 7 --delay 137",       kGoOn},
        {    "--window --aspect 1:1 --fullscreen --crt curved --ice --font f.psf",       kGoOn},
        {     "--snapshot 3:a.png --snapshot 1:b.png --snapshot-aspect 4:3 --crt",       kGoOn},
        {                         "--headless --video v.gif --video-size 640x400",       kGoOn},
        {"--headless --video v.webm --video-quality 63 --crt --clip scene:plasma",       kGoOn},
        {  "--video v.mkv --video-aspect 1:1 --video-quality lossless --frames f",       kGoOn},
        {     "--audio none --volume 7 --wav w.wav --html p.html --record r.cast",       kGoOn},
        {                                        "--colors 24bit --speaker-log s",       kGoOn},
        {                                                   "--crt --video v.gif", kUsageError},
        {                                                                 "--crt", kUsageError},
        {                                      "--video v.mp4 --video-quality 52", kUsageError},
        {                                                   "--window --headless", kUsageError},
        {                                                      "--key-at-frame 3", kUsageError},
        {                                                            "--clip 9-3", kUsageError},
        {                                                         "--vidoe v.mp4", kUsageError},
        {                                                                "--list", kUsageError},
        {                                                          "--volume 101", kUsageError},
    };
    const std::vector<OptionDeclaration> declared = ProgramOptionDeclarations();
    // Index 0 is the order the program itself uses and index 1 its reverse, in which any two
    // declarations swap places. The loop below adds eight shuffles, indices 2 to 9, so a failure
    // traced as "order 1" means the reversed one.
    std::vector<std::vector<OptionDeclaration>> orders = {
        declared, {declared.rbegin(), declared.rend()}
    };
    // A constant seed gives the same shuffles on each run with the same standard library, so an
    // order that fails can be run again.
    std::mt19937 random(27);
    for (int k = 0; k < 8; ++k) {
        orders.push_back(declared);
        std::shuffle(orders.back().begin(), orders.back().end(), random);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The program's own order is the yardstick. Only its status is held against the table; the
        // other orders are compared with what it gave, so this test need not spell out the
        // messages.
        const Declared first = ParseDeclared(c.line, orders[0]);
        EXPECT_EQ(first.parsed.status, c.status) << first.parsed.err;
        for (std::size_t k = 1; k < orders.size(); ++k) {
            SCOPED_TRACE("order " + std::to_string(k));
            const Declared other = ParseDeclared(c.line, orders[k]);
            EXPECT_EQ(other.parsed.status, first.parsed.status);
            EXPECT_EQ(other.parsed.err, first.parsed.err);
            // A line refused leaves half-read options, which nothing uses.
            if (c.status == kGoOn) {
                EXPECT_TRUE(other.parsed.options == first.parsed.options);
            }
            EXPECT_EQ(other.help, first.help);
            EXPECT_EQ(other.completions, first.completions);
        }
    }
}

TEST(CommandLine, EveryErrorIsOneLineInTheProgramsWords)
{
    struct Case {
        const char* line;
        const char* err;
    };
    // One message comes out even when a line has two faults: in "--seed 1 stray --no-such" the
    // stray word is told and the unknown option is not. A suggestion may rest on a slip of letters
    // (--vidoe), on case (--Window) or on a shortened name: --list is far from --list-scenes by
    // count of letters but is its beginning.
    const Case cases[] = {
        {                   "--headless=yes","textdemo: --headless: takes no value\n"                                             },
        {                     "--video-size",
         "textdemo: --video-size: needs WxH with both even, from 320x200 to 7680x4320\n"                                      },
        {                         "--delay=",                               "textdemo: --delay: needs a 32-bit whole number\n"},
        {                       "--snapshot",              "textdemo: --snapshot: needs N:FILE.png, N a frame number from 1\n"},
        {"--video x.mkv --video-aspect 16:9",
         "textdemo: --video-aspect: '16:9' is not one of 1:1, 4:3\n"                                                          },
        {               "--completions tcsh",                "textdemo: --completions: 'tcsh' is not one of bash, zsh, fish\n"},
        {                    "--frames f -x",                           "textdemo: -x: no such option (see textdemo --help)\n"},
 // A flag answered at once takes no value either.
        {                         "--help=1",                                             "textdemo: --help: takes no value\n"},
        {                    "--version=yes",                                          "textdemo: --version: takes no value\n"},
        {                  "--list-scenes=0",                                      "textdemo: --list-scenes: takes no value\n"},
 // An unknown option near one of the table's is named with it.
        {                    "--vidoe x.mp4",
         "textdemo: --vidoe: no such option; did you mean --video? (see textdemo --help)\n"                                   },
        {                      "--colour=16",
         "textdemo: --colour: no such option; did you mean --colors? (see textdemo --help)\n"                                 },
        {              "--snapshots 1:a.png",
         "textdemo: --snapshots: no such option; did you mean --snapshot? (see textdemo --help)\n"                            },
        {                         "--Window",
         "textdemo: --Window: no such option; did you mean --window? (see textdemo --help)\n"                                 },
        {                           "--list",
         "textdemo: --list: no such option; did you mean --list-scenes? (see textdemo --help)\n"                              },
        {                            "--vid", "textdemo: --vid: no such option; did you mean --video? (see textdemo --help)\n"},
 // Nothing near, a word too short to tell, a short option, a hidden one.
        {                          "--bogus",                      "textdemo: --bogus: no such option (see textdemo --help)\n"},
        {                             "--ab",                         "textdemo: --ab: no such option (see textdemo --help)\n"},
        {                               "-v",                           "textdemo: -v: no such option (see textdemo --help)\n"},
        {                "--completion bash",                 "textdemo: --completion: no such option (see textdemo --help)\n"},
        {         "--seed 1 stray --no-such",
         "textdemo: 'stray': the program takes no arguments (see textdemo --help)\n"                                          },
        {                    "--video x.avi", "textdemo: --video: 'x.avi' does not end in .mp4 (H.264, AAC), .mkv "
 "(H.264, FLAC), .webm (VP9, Opus) or .gif (no sound)\n"                         },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Parsed parsed = Parse(c.line);
        EXPECT_EQ(parsed.status, kUsageError);
        EXPECT_EQ(parsed.err, c.err);
    }
}

// As before the table: --help is answered whatever else the line holds.
TEST(CommandLine, HelpWinsOverTheErrorsOfTheLine)
{
    // The fault stands before the request for help in some lines and after it in others, so
    // neither stopping at the first error nor checking the rest of the line after --help would
    // pass.
    for (const char* line :
         {"--volume abc --help", "--help --bogus", "extra -h", "--help --delay"}) {
        SCOPED_TRACE(line);
        ::testing::internal::CaptureStdout();
        // Parse captures standard error by itself. Standard output is a separate capture, opened
        // around the call, and the two may overlap.
        Parsed parsed = Parse(line);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(parsed.status, 0);
        EXPECT_EQ(parsed.err, "");
        EXPECT_TRUE(out.starts_with("Usage: textdemo [OPTIONS]\n")) << out;
    }
}

// Returns the text directly, so the layout can be tested at widths no real terminal has to
// provide. The line break inside the opening text matters to WrapsToTheWidth, which expects the
// words on both sides of it to survive.
std::string ProgramHelp(std::size_t width)
{
    CommandLine line("textdemo: a text-mode demo of 16 scenes in 80x25 colour text, with a "
                     "square-wave tune.\nAny key ends the show.",
                     "0");
    PlatformOptions options = ShowOptions();
    AddProgramOptions(line, options);
    return line.Help(width);
}

TEST(HelpLayout, GroupsTheOptionsUnderHeadings)
{
    std::vector<std::string> headings;
    std::vector<std::string> first_options;
    const std::vector<std::string> lines = Lines(ProgramHelp(80));
    // Stopping one short of the end keeps lines[k + 1] in range, and writing it as k + 1 < size
    // also copes with an empty list, where size - 1 would wrap round. The look back at k - 1 needs
    // a heading to have a line above it; the help opens with its usage line.
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        if (!lines[k].empty() && lines[k].back() == ':' && lines[k][0] != ' ') {
            headings.push_back(lines[k]);
            // The search starts at 2 to step over the indent, so the cut falls at the first blank
            // after the name: "  --colors  ..." gives "  --colors". The comma in "  -h,--help" is
            // no blank, so both spellings stay together.
            first_options.push_back(lines[k + 1].substr(0, lines[k + 1].find(' ', 2)));
            EXPECT_EQ(lines[k - 1], "") << "a blank line before " << lines[k];
        }
    }
    const std::vector<std::string> expected = {
        "The show:", "In the terminal:", "In a window:", "Sound:", "Snapshots:",
        "Video:",    "The web page:",    "Testing:",     "Help:",
    };
    EXPECT_EQ(headings, expected);
    const std::vector<std::string> firsts = {"  --headless", "  --colors",   "  --window",
                                             "  --audio",    "  --snapshot", "  --video",
                                             "  --html",     "  --frames",   "  -h,--help"};
    EXPECT_EQ(first_options, firsts);
}

// At every width: each line fits unless it is one word, the descriptions all
// start in one column, and no word is lost.
TEST(HelpLayout, WrapsToTheWidth)
{
    // Matches exactly two blanks, an optional short form such as "-h," and a long name. A wrapped
    // description that happens to begin with an option's name is indented further, so it is not
    // counted as an option.
    const std::regex option_line("^  (?:-[a-zA-Z],)?--[a-z0-9-]+");
    std::size_t lines_at_80 = 0;
    std::string scene_names = "(";
    for (const Scene& scene : Schedule()) {
        // The last scene is told by its address, which works because Schedule() gives the same
        // container on each call. The text becomes "(loading-bar, ... credits; ", the form the
        // list takes inside the help of --clip.
        scene_names += std::string(scene.name) + (&scene == &Schedule().back() ? "; " : ", ");
    }
    for (std::size_t width : {40u, 60u, 80u, 100u, 132u}) {
        SCOPED_TRACE(width);
        const std::string help = ProgramHelp(width);
        const std::vector<std::string> lines = Lines(help);
        std::size_t options = 0;
        std::vector<std::size_t> columns;
        for (const std::string& line : lines) {
            if (line.size() > width) {
                // Looks for a blank after the first word, past the indent. Finding none means that
                // the line is a single word, which could not have been broken.
                EXPECT_EQ(line.find(' ', line.find_first_not_of(' ')), std::string::npos)
                    << "longer than " << width << ": " << line;
            }
            if (std::regex_search(line, option_line)) {
                ++options;
                // Two blanks in a row after the name mark the start of the description. In "
                // --ice" followed by six blanks, the gap is found at 7 and the text at 13, which
                // is the column noted. An option too long to share its line with its description
                // has no gap and adds no column; its description is noted from the next line.
                if (std::size_t gap = line.find("  ", 2); gap != std::string::npos) {
                    columns.push_back(line.find_first_not_of(' ', gap));
                }
            } else if (line.starts_with(" ")) {
                columns.push_back(line.find_first_not_of(' '));
            }
        }
        // The number of options the help lists, so adding or removing a listed option changes it.
        EXPECT_EQ(options, 29u) << help;
        ASSERT_FALSE(columns.empty());
        EXPECT_EQ(std::count(columns.begin(), columns.end(), columns.front()), columns.size());
        // The words are all there, whatever the width.
        std::istringstream words(help);
        std::string joined;
        for (std::string word; words >> word;) {
            // Joining with single blanks undoes the wrapping, so a phrase can be searched for
            // whole although each width breaks it elsewhere.
            joined += word + " ";
        }
        EXPECT_NE(joined.find("with a square-wave tune. Any key ends the show."),
                  std::string::npos);
        EXPECT_NE(joined.find("Write a web page that plays what was shown, with its sound, to "
                              "FILE (one self-contained file)"),
                  std::string::npos);
        EXPECT_NE(joined.find(scene_names), std::string::npos) << "--clip names the scenes";
        if (width == 80) {
            // Filled on the pass for 80 and used on the pass for 132, so the widths have to stay
            // in rising order.
            lines_at_80 = lines.size();
        }
        if (width == 132) {
            EXPECT_LT(lines.size(), lines_at_80) << "a wider terminal takes fewer lines";
        }
    }
}

// --help on a terminal of 100 columns uses them; into a pipe, 80.
TEST(HelpLayout, TakesTheWidthOfTheTerminalOnStandardOutput)
{
    auto longest = [](const std::string& text) {
        std::size_t most = 0;
        for (const std::string& line : Lines(text)) {
            most = std::max(most, line.size());
        }
        return most;
    };
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    int master = -1;
    // The size is set on the terminal as it is created, before the child runs, so the program
    // finds 100 columns from its first look.
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(TEXTDEMO_BINARY, TEXTDEMO_BINARY, "--help", static_cast<char*>(nullptr));
        // Reached only when the program could not be started. It ends the child at once, which
        // would otherwise go on as a second copy of the test run, and the parent sees 127 where it
        // expects 0.
        _exit(127);
    }
    std::string on_terminal;
    char bytes[4096];
    // Everything is read before waiting for the child: if the terminal's buffer filled up, the
    // child would block in its write and waitpid would not return. On Linux the end shows as a
    // failed read and not as 0, and the test for more than 0 stops on both.
    for (ssize_t n; (n = read(master, bytes, sizeof bytes)) > 0;) {
        on_terminal.append(bytes, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The terminal turns each line end into "\r\n"; left in, the "\r" would add one to the length
    // of every line, and a full line of 100 would measure 101.
    on_terminal.erase(std::remove(on_terminal.begin(), on_terminal.end(), '\r'), on_terminal.end());
    EXPECT_GT(longest(on_terminal), 80u) << on_terminal;
    EXPECT_LE(longest(on_terminal), 100u) << on_terminal;

    std::string piped;
    // If the pipe cannot be opened, piped stays empty and the last check, for more than 70, fails.
    if (FILE* pipe = popen(TEXTDEMO_BINARY " --help", "r")) {
        for (std::size_t n; (n = std::fread(bytes, 1, sizeof bytes, pipe)) > 0;) {
            piped.append(bytes, n);
        }
        EXPECT_EQ(pclose(pipe), 0);
    }
    EXPECT_LE(longest(piped), 80u) << piped;
    EXPECT_GT(longest(piped), 70u) << "the width is used: " << piped;
}

} // namespace
} // namespace textdemo
