// The program in a real terminal emulator: a private tmux server, one pane.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/terminal/cp437.h"
#include "platform/terminal/layout.h"
#include "platform/terminal/notices.h"
#include "support/files.h"
#include "support/frame_dump.h"
#include "support/process.h"
#include "support/test_terminal.h"

namespace textdemo {
namespace {

// What a command writes on standard output.
std::string Run(const std::string& command)
{
    return testing::RunShell(command).out;
}

bool TmuxInstalled()
{
    // rfind from position 0 tests for a prefix. Without tmux the shell's complaint goes to
    // standard error, which Run drops, so the output is empty and the test fails.
    return Run("tmux -V").rfind("tmux", 0) == 0;
}

class TmuxPane {
  public:
    TmuxPane(int columns, int rows, const std::string& shell = "sh")
        : server_("textdemo-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_))
    {
        // No user configuration; a plain shell with a known prompt.
        Run(Tmux() + " -f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
            std::to_string(rows) + " " + testing::Quoted("env PS1='$ ' " + shell));
    }
    ~TmuxPane() { Run(Tmux() + " kill-server"); }

    void Type(const std::string& text) { Run(Tmux() + " send-keys -l " + testing::Quoted(text)); }
    void Key(const std::string& name) { Run(Tmux() + " send-keys " + name); }
    // Pastes a file's bytes as a terminal paste does, line ends as Enter.
    void Paste(const std::string& path)
    {
        Run(Tmux() + " load-buffer " + testing::Quoted(path));
        Run(Tmux() + " paste-buffer");
    }
    void Resize(int columns, int rows)
    {
        Run(Tmux() + " resize-window -x " + std::to_string(columns) + " -y " +
            std::to_string(rows));
    }
    std::string Screen() { return Run(Tmux() + " capture-pane -p"); }
    // With the colour changes as escape sequences.
    std::string ScreenWithColours() { return Run(Tmux() + " capture-pane -p -e"); }
    std::string Format(const std::string& format)
    {
        std::string out = Run(Tmux() + " display-message -p " + testing::Quoted(format));
        return out.substr(0, out.find('\n'));
    }

    // Polls until the pane's screen satisfies the test, for up to 30 s.
    bool WaitFor(const std::function<bool(const std::string&)>& test)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (test(Screen())) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The counterpart of WaitFor for terminal state that the screen text does not show, such as
    // the alternate screen or the cursor, which changes some time after the key or signal that
    // causes it.
    bool WaitForFormat(const std::string& format, const std::string& value)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Format(format) == value) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Matches anywhere on the screen, the echoed command line included. Waiting for "status=0"
    // still works, because the typed line holds "status=$?" and not the number.
    bool WaitForText(const std::string& text)
    {
        return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
    }

  private:
    std::string Tmux() const { return "tmux -L " + server_; }

    static inline int count_ = 0;
    std::string server_;
};

// The shell waits at its prompt (capture-pane drops the trailing blank).
bool ShellPrompt(const std::string& screen)
{
    std::size_t end = screen.find_last_not_of("\n ");
    if (end == std::string::npos) {
        return false;
    }
    std::size_t start = screen.rfind('\n', end);
    // Without an earlier newline the prompt is on the first row, which starts at 0.
    start = start == std::string::npos ? 0 : start + 1;
    return screen.substr(start, end + 1 - start) == "$";
}

// The show is playing: the countdown at the top left of a presented frame,
// or the message of the console scene.
bool ShowPlaying(const std::string& screen)
{
    // One character of any kind, then digits. Compiled once, since the polling calls this many
    // times.
    static const std::regex kCountdown("^.[0-9]+");
    return screen.find("Are you ready for Part .II. ?") != std::string::npos ||
           (screen.rfind("delay value", 0) != 0 && std::regex_search(screen, kCountdown));
}

// Runs the program from the pane's shell, with the terminal modes noted
// before and after, and its exit status and pid written down.
struct Session {
    std::string before = testing::TempPath("stty-before");
    std::string after = testing::TempPath("stty-after");
    std::string pid = testing::TempPath("pid");

    std::string Command(const std::string& arguments, const std::string& input = "") const
    {
        std::string program = std::string("sh -c 'echo $$ > ") + pid + "; exec " + TEXTDEMO_BINARY +
                              " " + arguments + "'";
        // The shell waiting for a program that Ctrl-C ended by its signal
        // abandons the rest of the line, unless it traps the signal itself.
        return "trap : INT; stty -g > " + before + "; " + input + program +
               "; echo status=$?; stty -g > " + after;
    }
    bool ModesRestored() const
    {
        std::string a = testing::ReadText(before);
        return !a.empty() && a == testing::ReadText(after);
    }
    ~Session()
    {
        std::remove(before.c_str());
        std::remove(after.c_str());
        std::remove(pid.c_str());
    }
};

// Call this after the status text has appeared. The first three checks look once and do not poll,
// so they need the program to have ended already.
void ExpectTerminalRestored(TmuxPane& pane, const Session& session)
{
    EXPECT_EQ(pane.Format("#{alternate_on}"), "0") << "back on the main screen";
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1") << "cursor visible";
    EXPECT_TRUE(session.ModesRestored()) << "terminal modes as before";
    EXPECT_TRUE(pane.WaitFor(ShellPrompt)) << pane.Screen();
}

TEST(TerminalInTmux, ShowsThePromptAndTheShowAndEndsOnAKey)
{
    if (!TmuxInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    struct Case {
        const char* name;
        bool typed; // the delay typed at the prompt, or piped to standard input
    };
    const Case cases[] = {
        {"typed at the prompt",  true},
        {     "piped to stdin", false},
    };
    // Each case gets its own pane and session, so no screen text or mode carries over from the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmuxPane pane(80, 25);
        Session session;
        // Typing starts once the shell is reading, which its prompt shows.
        ASSERT_TRUE(pane.WaitFor(ShellPrompt));
        pane.Type(session.Command("", c.typed ? "" : "echo 300 | "));
        pane.Key("Enter");
        if (c.typed) {
            ASSERT_TRUE(pane.WaitForText(") =")) << pane.Screen();
            // Backspace works as it is typed.
            pane.Type("39");
            pane.Key("BSpace");
            pane.Type("00");
            // The entry goes from 39 to 3 by the backspace, then to 300. Waiting for the echo
            // shows that the edit worked before Enter submits it.
            ASSERT_TRUE(pane.WaitForText(") = 300")) << pane.Screen();
            EXPECT_EQ(pane.Format("#{cursor_flag}"), "1") << "the cursor shows at the prompt";
            pane.Key("Enter");
        }
        ASSERT_TRUE(pane.WaitFor(ShowPlaying)) << pane.Screen();
        EXPECT_EQ(pane.Format("#{alternate_on}"), "1");
        // In the piped case this key arrives from the terminal while standard input is the pipe,
        // so both sources have to work together.
        pane.Type("x");
        ASSERT_TRUE(pane.WaitForText("status=0")) << pane.Screen();
        ExpectTerminalRestored(pane, session);
    }
}

TEST(TerminalInTmux, SaysTheLocaleIsNotUtf8UntilTheShowBegins)
{
    if (!TmuxInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const std::string notice =
        "The locale is not UTF-8; the show sends UTF-8, some characters may show wrong.";
    TmuxPane pane(80, 25);
    Session session;
    ASSERT_TRUE(pane.WaitFor(ShellPrompt));
    pane.Type(session.Command("", "env LC_ALL= LC_CTYPE= LANG=C "));
    pane.Key("Enter");
    ASSERT_TRUE(pane.WaitForText(") =")) << pane.Screen();
    ASSERT_TRUE(pane.WaitForText(notice)) << pane.Screen();
    pane.Type("300");
    pane.Key("Enter");
    ASSERT_TRUE(pane.WaitFor([&](const std::string& s) {
        return ShowPlaying(s) && s.find(notice) == std::string::npos;
    })) << pane.Screen();
    pane.Key("Space");
    ASSERT_TRUE(pane.WaitForText("status=0")) << pane.Screen();
    ExpectTerminalRestored(pane, session);
}

// Row `row` (1-based) of the pane's screen.
std::string Line(const std::string& screen, int row)
{
    std::size_t start = 0;
    for (int r = 1; r < row && start != std::string::npos; ++r) {
        start = screen.find('\n', start);
        start = start == std::string::npos ? start : start + 1;
    }
    if (start == std::string::npos) {
        return {};
    }
    return screen.substr(start, screen.find('\n', start) - start);
}

TEST(TerminalInTmux, RepaintsAtOnceWhenResized)
{
    if (!TmuxInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    TmuxPane pane(80, 25);
    Session session;
    ASSERT_TRUE(pane.WaitFor(ShellPrompt));
    pane.Type(session.Command("--delay 300"));
    pane.Key("Enter");
    ASSERT_TRUE(pane.WaitFor(ShowPlaying)) << pane.Screen();
    // Centred in 100x30: screen cell (1, 1) at terminal cell (11, 3), so the
    // countdown starts in column 12 of row 3.
    static const std::regex kCentred("^ {10}.[0-9]+");
    // Static, so that the lambdas below can use the patterns without capturing them.
    static const std::regex kTopLeft("^.[0-9]+");
    pane.Resize(100, 30);
    // The margins are (100 - 80) / 2 = 10 columns and (30 - 25) / 2 = 2 whole rows. An empty first
    // row shows that nothing of the old frame, which began there, was left behind.
    EXPECT_TRUE(pane.WaitFor([](const std::string& s) {
        return std::regex_search(Line(s, 3), kCentred) && Line(s, 1).empty();
    })) << pane.Screen();
    pane.Resize(80, 25);
    // Back at 80x25 there is no margin, so the countdown has to return to the first row.
    EXPECT_TRUE(pane.WaitFor([](const std::string& s) {
        return std::regex_search(Line(s, 1), kTopLeft);
    })) << pane.Screen();
    pane.Key("Enter");
    ASSERT_TRUE(pane.WaitForText("status=0")) << pane.Screen();
    ExpectTerminalRestored(pane, session);
}

// What capture-pane shows of `video` on a terminal laid out as `layout`:
// the part of the screen it names, its note on the bottom row, each row
// without its trailing blanks.
std::string PaneOf(const VideoMemory& video, const TerminalLayout& layout)
{
    const int shift_columns = layout.terminal_column - layout.first_column;
    const int shift_rows = layout.terminal_row - layout.first_row;
    std::string pane;
    for (int row = 1; row <= layout.terminal.rows; ++row) {
        std::string line;
        for (int column = 1; column <= layout.terminal.columns; ++column) {
            const int screen_column = column - shift_columns;
            const int screen_row = row - shift_rows;
            if (screen_column >= layout.first_column &&
                screen_column < layout.first_column + layout.columns &&
                screen_row >= layout.first_row && screen_row < layout.first_row + layout.rows) {
                const uint8_t code = video[static_cast<std::size_t>((screen_row - 1) * kColumns +
                                                                    screen_column - 1) *
                                           2];
                line.append(code == 0 || code == 255 ? std::string_view(" ") : Cp437Glyph(code));
            } else if (row == layout.terminal.rows &&
                       static_cast<std::size_t>(column) <= layout.note.size()) {
                line.push_back(layout.note[static_cast<std::size_t>(column - 1)]);
            } else {
                line.push_back(' ');
            }
        }
        line.erase(line.find_last_not_of(' ') + 1);
        pane += line + "\n";
    }
    return pane;
}

// Whether everything capture-pane -e shows on row `row` (1-based) is in the
// terminal's own colours. The capture sends a colour only where it changes,
// so the colours are followed from the first row on.
bool RowInOwnColours(const std::string& capture, int row)
{
    bool own_fg = true;
    bool own_bg = true;
    bool reverse = false;
    int at_row = 1;
    for (std::size_t i = 0; i < capture.size(); ++i) {
        if (capture[i] == '\n') {
            ++at_row;
            continue;
        }
        if (capture[i] != '\x1b') {
            if (at_row == row && (!own_fg || !own_bg || reverse)) {
                return false;
            }
            continue;
        }
        const std::size_t end = capture.find_first_of("ABCDGHJKm", i + 2);
        if (end == std::string::npos) {
            return false;
        }
        if (capture[end] == 'm') {
            std::vector<std::string> parameters;
            std::string parameter;
            for (char c : capture.substr(i + 2, end - i - 2) + ";") {
                if (c == ';') {
                    parameters.push_back(parameter);
                    parameter.clear();
                } else {
                    parameter.push_back(c);
                }
            }
            for (std::size_t k = 0; k < parameters.size(); ++k) {
                // "38:5:16" is one parameter, "38;5;16" three.
                const int code = std::atoi(parameters[k].c_str());
                const bool colons = parameters[k].find(':') != std::string::npos;
                if (code == 0) {
                    own_fg = own_bg = true;
                    reverse = false;
                } else if (code == 39) {
                    own_fg = true;
                } else if (code == 49) {
                    own_bg = true;
                } else if (code == 7) {
                    reverse = true;
                } else if (code == 27) {
                    reverse = false;
                } else if ((code >= 30 && code <= 38) || (code >= 90 && code <= 97)) {
                    own_fg = false;
                } else if ((code >= 40 && code <= 48) || (code >= 100 && code <= 107)) {
                    own_bg = false;
                }
                if ((code == 38 || code == 48) && !colons && k + 1 < parameters.size()) {
                    k += parameters[k + 1] == "5" ? 2 : 4;
                }
            }
        }
        i = end;
    }
    return true;
}

std::string SizeName(TerminalSize size)
{
    return std::to_string(size.columns) + "x" + std::to_string(size.rows);
}

// The show's first frame held for a minute (a wait of 60 s), the terminal
// resized under it: each size shows the middle of that frame, or all of it
// centred, repainted whole at once (nothing else changes), with the note on
// the bottom row, in the terminal's colours, exactly while it is too small.
TEST(TerminalInTmux, ShowsTheMiddleOfTheScreenWithTheNoteBelowAtEverySize)
{
    if (!TmuxInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    struct Size {
        TerminalSize size;
        // The screen cell at the terminal's top left, or the terminal cell
        // of screen cell (1, 1) when it all fits.
        int16_t column, row;
        bool fits;
    };
    const Size sizes[] = {
        { {60, 20}, 11, 4, false},
        { {80, 25},  1, 1,  true},
        { {60, 20}, 11, 4, false},
        { {79, 25},  1, 1, false},
        { {80, 24},  1, 2, false},
        {{120, 40}, 21, 8,  true},
        { {40, 12}, 21, 8, false},
        { {80, 25},  1, 1,  true},
    };
    const std::string dump = testing::TempPath("frames");
    TmuxPane pane(sizes[0].size.columns, sizes[0].size.rows);
    Session session;
    ASSERT_TRUE(pane.WaitFor(ShellPrompt));
    pane.Type(session.Command("--delay 600000 --frames " + dump));
    pane.Key("Enter");
    ASSERT_TRUE(testing::WaitForFrames(dump, 1, std::chrono::seconds(30))) << pane.Screen();
    const VideoMemory frame = testing::ReadFrames(dump).at(0);
    for (const Size& c : sizes) {
        const TerminalSize size = c.size;
        SCOPED_TRACE(SizeName(size));
        pane.Resize(size.columns, size.rows);
        const TerminalLayout layout = PlaceScreen(size, {});
        EXPECT_EQ(c.fits ? layout.terminal_column : layout.first_column, c.column);
        EXPECT_EQ(c.fits ? layout.terminal_row : layout.first_row, c.row);
        EXPECT_EQ(layout.note.empty(), c.fits);
        const std::string expected = PaneOf(frame, layout);
        EXPECT_TRUE(pane.WaitFor([&](const std::string& s) { return s == expected; }))
            << pane.Screen() << "instead of\n"
            << expected;
        if (!c.fits) {
            EXPECT_TRUE(RowInOwnColours(pane.ScreenWithColours(), size.rows));
        }
    }
    EXPECT_EQ(testing::DumpedFrames(dump), 1u) << "the frame was not held";
    pane.Key("Space");
    ASSERT_TRUE(pane.WaitForText("status=0")) << pane.Screen();
    ExpectTerminalRestored(pane, session);
    std::remove(dump.c_str());
}

// At the prompt a small terminal shows the console from its start, as far
// as the cursor: the value typed and the cursor after it stay in view, with
// the note below and, for a locale that is not UTF-8, its notice above it.
TEST(TerminalInTmux, ASmallTerminalKeepsWhatIsTypedInView)
{
    if (!TmuxInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    struct Case {
        const char* name;
        TerminalSize size;
        const char* locale;
        bool whole_prompt; // from its first column, or moved on to the cursor
    };
    const Case cases[] = {
        {           "60x20: the prompt whole", {60, 20}, "C.UTF-8",  true},
        {"40x12: moved on to the value typed", {40, 12}, "C.UTF-8", false},
        {              "60x20, a locale of C", {60, 20},       "C",  true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dump = testing::TempPath("frames");
        TmuxPane pane(c.size.columns, c.size.rows);
        Session session;
        ASSERT_TRUE(pane.WaitFor(ShellPrompt));
        pane.Type(session.Command("--frames " + dump,
                                  std::string("env LC_ALL= LC_CTYPE= LANG=") + c.locale + " "));
        pane.Key("Enter");
        ASSERT_TRUE(pane.WaitForText(") =")) << pane.Screen();
        pane.Type("600000");
        const auto typed = [](const std::string& s) {
            const std::string first = Line(s, 1);
            return first.size() >= 10 && first.compare(first.size() - 10, 10, ") = 600000") == 0;
        };
        ASSERT_TRUE(pane.WaitFor(typed)) << pane.Screen();
        const std::string screen = pane.Screen();
        const std::string first = Line(screen, 1);
        EXPECT_EQ(first.rfind("delay value (reasonable: 100-300; calced: ", 0) == 0, c.whole_prompt)
            << first;
        EXPECT_EQ(pane.Format("#{cursor_flag} #{cursor_x} #{cursor_y}"),
                  "1 " + std::to_string(first.size()) + " 0")
            << "the cursor after the value";
        std::string note = SmallTerminalNotice(c.size.columns, c.size.rows, c.size.columns);
        note.erase(note.find_last_not_of(' ') + 1);
        EXPECT_EQ(Line(screen, c.size.rows), note) << screen;
        EXPECT_TRUE(RowInOwnColours(pane.ScreenWithColours(), c.size.rows));
        const bool locale_notice = std::string(c.locale) == "C";
        EXPECT_EQ(Line(screen, c.size.rows - 1).find("not UTF-8") != std::string::npos,
                  locale_notice)
            << screen;

        // The show: its frame held, the middle of it, the note still below.
        pane.Key("Enter");
        ASSERT_TRUE(testing::WaitForFrames(dump, 1, std::chrono::seconds(30))) << pane.Screen();
        const std::string expected =
            PaneOf(testing::ReadFrames(dump).at(0), PlaceScreen(c.size, {}));
        EXPECT_TRUE(pane.WaitFor([&](const std::string& s) { return s == expected; }))
            << pane.Screen() << "instead of\n"
            << expected;
        pane.Key("Space");
        ASSERT_TRUE(pane.WaitForText("status=0")) << pane.Screen();
        ExpectTerminalRestored(pane, session);
        std::remove(dump.c_str());
    }
}

// While the show plays, frame after frame: every state of the pane is the
// middle of a frame the show drew, and the note never leaves the bottom row.
TEST(TerminalInTmux, KeepsTheNoteWhileTheShowPlays)
{
    if (!TmuxInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const TerminalLayout layout = PlaceScreen({60, 20}, {});
    const std::string dump = testing::TempPath("frames");
    TmuxPane pane(60, 20);
    Session session;
    ASSERT_TRUE(pane.WaitFor(ShellPrompt));
    pane.Type(session.Command("--delay 200 --frames " + dump));
    pane.Key("Enter");
    ASSERT_TRUE(testing::WaitForFrames(dump, 1, std::chrono::seconds(30))) << pane.Screen();
    std::set<std::size_t> seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (testing::DumpedFrames(dump) < 60 && std::chrono::steady_clock::now() < deadline) {
        const std::string screen = pane.Screen();
        // The frame shown was drawn before it was shown; it reaches the dump
        // within a few milliseconds.
        std::optional<std::size_t> shown;
        for (int attempt = 0; attempt < 50 && !shown; ++attempt) {
            const std::vector<VideoMemory> frames = testing::ReadFrames(dump);
            for (std::size_t k = frames.size(); k-- > 0 && !shown;) {
                if (PaneOf(frames[k], layout) == screen) {
                    shown = k;
                }
            }
            if (!shown) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        ASSERT_TRUE(shown) << "not the middle of a frame of the show:\n" << screen;
        seen.insert(*shown);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(seen.size(), 3u) << "the pane did not follow the show";
    pane.Key("Space");
    ASSERT_TRUE(pane.WaitForText("status=0")) << pane.Screen();
    ExpectTerminalRestored(pane, session);
    std::remove(dump.c_str());
}

// The pane's rows as capture-pane gives them: 25 rows, trailing blanks
// dropped.
std::vector<std::string> PaneRows(const std::string& screen)
{
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (rows.size() < std::size_t{kRows} && start <= screen.size()) {
        std::size_t end = screen.find('\n', start);
        end = end == std::string::npos ? screen.size() : end;
        rows.push_back(screen.substr(start, end - start));
        start = end + 1;
    }
    rows.resize(kRows);
    for (std::string& row : rows) {
        row.erase(row.find_last_not_of(' ') + 1);
    }
    return rows;
}

// The same rows of a frame of video memory, as the terminal shows it.
std::vector<std::string> PaneRows(const VideoMemory& video)
{
    std::string screen;
    for (std::size_t cell = 0; cell < kVideoBytes / 2; ++cell) {
        screen += Cp437Glyph(video[cell * 2]);
        if ((cell + 1) % kColumns == 0) {
            screen += '\n';
        }
    }
    return PaneRows(screen);
}

// A clip watched in the pane: its first frame is the first of the show
// that shows, and the run ends by itself once its last has had its time.
// At 200 ms a frame each frame shows long enough for the pane to be read.
TEST(TerminalInTmux, PlaysAClipFromItsFirstFrameAndEndsByItselfAfterItsLast)
{
    if (!TmuxInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    using Clock = std::chrono::steady_clock;
    // The last ten frames of the plasma under the caption: every one of
    // them differs from the one before in its characters.
    constexpr uint32_t kFirst = 2333;
    constexpr uint32_t kLast = 2342;
    constexpr auto kFrame = std::chrono::milliseconds(200);
    const std::string dump = testing::TempPath("clip.frames");
    const testing::ShellResult render =
        testing::RunTextdemo("--headless --delay 2000 --seed 1 --key-at-frame " +
                             std::to_string(kLast + 1) + " --frames " + dump);
    ASSERT_EQ(render.status, 0) << render.err;
    const std::vector<VideoMemory> frames = testing::ReadFrames(dump);
    std::remove(dump.c_str());
    ASSERT_GE(frames.size(), std::size_t{kLast});
    // A frame of the stretch before the clip, or of the clip, by its rows.
    const auto frame_shown = [&](const std::string& screen) -> uint32_t {
        const std::vector<std::string> rows = PaneRows(screen);
        for (uint32_t frame = kFirst - 100; frame <= kLast; ++frame) {
            if (rows == PaneRows(frames[frame - 1])) {
                return frame;
            }
        }
        return 0;
    };

    TmuxPane pane(80, 25);
    Session session;
    ASSERT_TRUE(pane.WaitFor(ShellPrompt));
    pane.Type(session.Command("--delay 2000 --seed 1 --audio none --clip " +
                              std::to_string(kFirst) + "-" + std::to_string(kLast)));
    pane.Key("Enter");
    // The shell's line after the program, not the command's own text.
    static const std::regex kStatus("status=[0-9]");
    std::vector<uint32_t> seen;
    std::optional<Clock::time_point> first_seen;
    std::optional<Clock::time_point> ended;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!ended && Clock::now() < deadline) {
        const std::string screen = pane.Screen();
        const auto now = Clock::now();
        if (std::regex_search(screen, kStatus)) {
            ended = now;
        } else if (const uint32_t frame = frame_shown(screen); frame != 0) {
            if (seen.empty() || seen.back() != frame) {
                seen.push_back(frame);
            }
            if (!first_seen) {
                first_seen = now;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(ended.has_value()) << "still running: " << pane.Screen();
    ASSERT_FALSE(seen.empty()) << "no frame of the clip was seen";
    EXPECT_EQ(seen.front(), kFirst) << ::testing::PrintToString(seen);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen.back(), kLast) << ::testing::PrintToString(seen);
    // Ten frames' time from the first one seen, give or take the pane's
    // reading and a busy machine.
    const auto played = *ended - *first_seen;
    EXPECT_GE(played, kFrame * (kLast - kFirst)) << "ended before the last frame had its time";
    EXPECT_LE(played, kFrame * (kLast - kFirst + 1) + std::chrono::milliseconds(1500));
    EXPECT_TRUE(pane.WaitForText("status=0")) << pane.Screen();
    ExpectTerminalRestored(pane, session);
}

TEST(TerminalInTmux, EndsCleanlyOnSignalsAndCtrlC)
{
    if (!TmuxInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    struct Case {
        const char* name;
        bool at_prompt;
        int signal; // 0: Ctrl-C typed
        const char* status;
    };
    const Case cases[] = {
        {"SIGTERM during the show", false, SIGTERM, "status=143"},
        { "SIGHUP during the show", false,  SIGHUP, "status=129"},
        { "Ctrl-C during the show", false,       0, "status=130"},
        {   "Ctrl-C at the prompt",  true,       0, "status=130"},
        {   "SIGINT at the prompt",  true,  SIGINT, "status=130"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmuxPane pane(80, 25);
        Session session;
        ASSERT_TRUE(pane.WaitFor(ShellPrompt));
        pane.Type(session.Command(c.at_prompt ? "" : "--delay 300"));
        pane.Key("Enter");
        if (c.at_prompt) {
            ASSERT_TRUE(pane.WaitForText(") =")) << pane.Screen();
            pane.Type("12");
        } else {
            ASSERT_TRUE(pane.WaitFor(ShowPlaying)) << pane.Screen();
        }
        if (c.signal != 0) {
            pid_t pid = static_cast<pid_t>(std::atol(testing::ReadText(session.pid).c_str()));
            ASSERT_GT(pid, 0);
            ASSERT_EQ(kill(pid, c.signal), 0);
        } else {
            pane.Key("C-c");
        }
        ASSERT_TRUE(pane.WaitForText(c.status)) << pane.Screen();
        ExpectTerminalRestored(pane, session);
    }
}

// Ctrl-Z, or a stop from outside, gives the terminal back; brought back with
// fg, the show (or the prompt, with what was typed) takes it again and
// repaints. Ctrl-Z is not a key: the show goes on.
TEST(TerminalInTmux, GivesTheTerminalBackWhileStopped)
{
    if (!TmuxInstalled() || textdemo::Run("command -v bash").empty()) {
        GTEST_SKIP() << "tmux or bash (for job control) is not installed";
    }
    struct Case {
        const char* name;
        bool at_prompt;
        bool from_outside; // SIGTSTP sent by kill, not Ctrl-Z typed
    };
    const Case cases[] = {
        {"SIGTSTP during the show", false,  true},
        { "Ctrl-Z during the show", false, false},
        {   "Ctrl-Z at the prompt",  true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmuxPane pane(80, 25, "bash --norc --noprofile");
        Session session;
        ASSERT_TRUE(pane.WaitFor(ShellPrompt));
        pane.Type(std::string("sh -c 'echo $$ > ") + session.pid + "; exec " + TEXTDEMO_BINARY +
                  (c.at_prompt ? "" : " --delay 300") + "'");
        pane.Key("Enter");
        if (c.at_prompt) {
            ASSERT_TRUE(pane.WaitForText(") =")) << pane.Screen();
            pane.Type("30");
            ASSERT_TRUE(pane.WaitForText(") = 30")) << pane.Screen();
        } else {
            ASSERT_TRUE(pane.WaitFor(ShowPlaying)) << pane.Screen();
        }
        if (c.from_outside) {
            pid_t pid = static_cast<pid_t>(std::atol(testing::ReadText(session.pid).c_str()));
            ASSERT_GT(pid, 0);
            ASSERT_EQ(kill(pid, SIGTSTP), 0);
        } else {
            pane.Key("C-z");
        }
        EXPECT_TRUE(pane.WaitForFormat("#{alternate_on}", "0"));
        EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
        ASSERT_TRUE(pane.WaitFor(ShellPrompt)) << pane.Screen();
        EXPECT_NE(pane.Screen().find("Stopped"), std::string::npos) << "ended instead of stopping";
        pane.Type("fg");
        pane.Key("Enter");
        EXPECT_TRUE(pane.WaitForFormat("#{alternate_on}", "1"));
        if (c.at_prompt) {
            ASSERT_TRUE(pane.WaitForText(") = 30")) << pane.Screen();
            pane.Type("0");
            pane.Key("Enter");
        }
        EXPECT_TRUE(pane.WaitFor(ShowPlaying)) << pane.Screen();
        EXPECT_TRUE(pane.WaitForFormat("#{cursor_flag}", "0"));
        pane.Type("q");
        EXPECT_TRUE(pane.WaitForFormat("#{alternate_on}", "0"));
        EXPECT_TRUE(pane.WaitFor(ShellPrompt)) << pane.Screen();
    }
}

// With the hangup ignored, the program learns that the terminal is gone
// from a failed write or read, and ends instead of spinning.
TEST(TerminalInTmux, EndsWhenTheTerminalGoesAway)
{
    if (!TmuxInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    Session session;
    pid_t pid = 0;
    {
        TmuxPane pane(80, 25);
        ASSERT_TRUE(pane.WaitFor(ShellPrompt));
        pane.Type(std::string("sh -c 'trap \"\" HUP; echo $$ > ") + session.pid + "; exec " +
                  TEXTDEMO_BINARY + " --delay 300'");
        pane.Key("Enter");
        ASSERT_TRUE(pane.WaitFor(ShowPlaying)) << pane.Screen();
        pid = static_cast<pid_t>(std::atol(testing::ReadText(session.pid).c_str()));
        ASSERT_GT(pid, 0);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(kill(pid, 0), 0) << "still running after its terminal closed";
    if (kill(pid, 0) == 0) {
        kill(pid, SIGKILL);
    }
}

// A long paste at the prompt ends the entry at its bound; the rest of the
// paste, a shell command in it included, never reaches the shell.
TEST(TerminalInTmux, WhatIsPastedForTheProgramNeverRunsInTheShell)
{
    if (!TmuxInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const std::string paste = testing::TempPath("paste.txt");
    const std::string injected = testing::TempPath("injected");
    std::remove(injected.c_str());
    {
        std::ofstream out(paste, std::ios::binary);
        out << std::string(200'000, '7') << "\necho INJECTED > " << injected << "\n";
    }
    TmuxPane pane(80, 25);
    Session session;
    ASSERT_TRUE(pane.WaitFor(ShellPrompt));
    pane.Type(session.Command(""));
    pane.Key("Enter");
    ASSERT_TRUE(pane.WaitForText(") =")) << pane.Screen();
    pane.Paste(paste);
    // The program has ended once the shell notes the modes after it.
    auto ended = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (testing::ReadText(session.after).empty() && std::chrono::steady_clock::now() < ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(testing::ReadText(session.after).empty()) << pane.Screen();
    // The shell runs what it is given in order: once it has written the
    // marker, whatever came before it has run.
    const std::string marker = testing::TempPath("marker");
    std::remove(marker.c_str());
    pane.Type("echo done > " + marker);
    pane.Key("Enter");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::ifstream(marker).good() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(std::ifstream(marker).good()) << pane.Screen();
    EXPECT_FALSE(std::ifstream(injected).good()) << "the pasted command ran";
    EXPECT_TRUE(pane.WaitForText("status=106")) << pane.Screen();
    ExpectTerminalRestored(pane, session);
    std::remove(marker.c_str());
    std::remove(paste.c_str());
    std::remove(injected.c_str());
}

TEST(TerminalInTmux, RefusesToWriteEscapesIntoAFile)
{
    // The shell's runs keep standard output in a file.
    const testing::ShellResult run = testing::RunShell(testing::Program() + " --delay 0");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const std::string& message = run.err;
    EXPECT_NE(message.find("not a terminal"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
}

} // namespace
} // namespace textdemo
