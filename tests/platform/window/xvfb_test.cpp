// The window end to end: the program on a private X server (Xvfb), driven
// with xdotool as a user would, and looked at through the server.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_mode.h"
#include "support/child.h"
#include "support/desktop_entry.h"
#include "support/files.h"
#include "support/frame_dump.h"
#include "support/process.h"
#include "support/vga_reference.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DumpedFrames;
using testing::Picture;
using testing::WaitForFrames;

class XvfbTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing::OnPath("Xvfb") && testing::OnPath("xdotool"))
            << "needs Xvfb and xdotool (scripts/install-deps --test)";
        dir = testing::EmptyFolder("xvfb");
        StartServer();
    }

    void TearDown() override
    {
        program.reset();
        if (x != nullptr) {
            XCloseDisplay(x);
        }
        if (server) {
            StopServer();
        }
        fs::remove_all(dir);
    }

    // The server can take a terminating signal just before it goes to sleep
    // and then sleep through it for minutes: it is told again until it goes,
    // and killed if it will not.
    void StopServer()
    {
        for (int told = 0; told < 50 && server->Signal(SIGTERM); ++told) {
            server->WaitFor(100ms);
        }
        server.reset();
    }

    // Xvfb picks a free display and writes its number to the pipe once it
    // takes connections.
    void StartServer()
    {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        server = std::make_unique<testing::Child>(testing::Launch{
            .argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1200x24",
                     "-nolisten", "tcp"},
            .keep_fd = fds[1]
        });
        close(fds[1]);
        ASSERT_TRUE(server->Started());
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        while (poll(&wait, 1, 20000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number.push_back(c);
        }
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display = ":" + number;
        x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
    }

    // The program with the arguments given, its output to files; standard
    // input from `input` through a pipe, or /dev/null.
    void Launch(const std::string& arguments, const std::string& input = "")
    {
        const std::string program_command = std::string(TEXTDEMO_BINARY) + " " + arguments;
        LaunchCommand(input.empty() ? "exec " + program_command + " </dev/null"
                                    : "printf '" + input + "' | exec " + program_command);
    }

    // The program inside a terminal of its own (script's pseudo-terminal):
    // standard input is a terminal, and what the terminal is sent is kept.
    void LaunchInTerminal(const std::string& arguments)
    {
        LaunchCommand("exec script -qec '" + std::string(TEXTDEMO_BINARY) + " " + arguments +
                      "' /dev/null </dev/null");
    }

    void LaunchCommand(const std::string& shell_command)
    {
        testing::Launch launch = testing::ShellLaunch(shell_command);
        launch.output = (dir / "stdout").string();
        launch.errors = (dir / "stderr").string();
        launch.environment = {"DISPLAY=" + display};
        launch.unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        program = std::make_unique<testing::Child>(launch);
        ASSERT_TRUE(program->Started());
    }

    std::string Xdotool(const std::string& arguments)
    {
        std::string command = "DISPLAY=" + display + " timeout 20 xdotool " + arguments;
        return testing::RunShell(command).out;
    }

    // The program's window once it is mapped, and the keyboard on it.
    Window FindWindow()
    {
        std::string found = Xdotool("search --sync --onlyvisible --name '^textdemo$'");
        Window window = std::strtoul(found.c_str(), nullptr, 10);
        if (window != 0) {
            Xdotool("windowfocus --sync " + std::to_string(window));
            Xdotool("mousemove --window " + std::to_string(window) + " 10 10");
        }
        return window;
    }

    Picture Capture(Window window)
    {
        Picture picture;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x, window, &attributes) == 0) {
            return picture;
        }
        XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return picture;
        }
        picture.width = attributes.width;
        picture.height = attributes.height;
        for (int y = 0; y < picture.height; ++y) {
            for (int column = 0; column < picture.width; ++column) {
                picture.pixels.push_back(
                    static_cast<uint32_t>(XGetPixel(image, column, y) & 0xFFFFFF));
            }
        }
        XDestroyImage(image);
        return picture;
    }

    // What a window manager sends when the user closes the window.
    void RequestClose(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, window, False, NoEventMask, &event);
        XFlush(x);
    }

    // The exit status, or -1 if the program is still running after `limit`.
    int WaitForExit(std::chrono::milliseconds limit)
    {
        const std::optional<int> status = program ? program->WaitFor(limit) : std::nullopt;
        return status ? testing::ShellStatus(*status) : -1;
    }

    // The frame dump of a launch that asks for one: how far its show has gone.
    std::string Frames() const { return (dir / "frames.bin").string(); }

    fs::path dir;
    std::string display;
    Display* x = nullptr;
    std::unique_ptr<testing::Child> server;
    std::unique_ptr<testing::Child> program;
};

TEST_F(XvfbTest, WindowShowsTheShowAtFourThreeInVgaColours)
{
    Launch("--window --delay 200 --seed 1 --audio none --frames " + Frames());
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    // Into the loading bar, which lasts some twenty seconds: grey and white
    // on black.
    ASSERT_TRUE(WaitForFrames(Frames(), 100, 60s)) << testing::ReadText(dir / "stderr");
    Picture shown = Capture(window);
    // The largest whole multiple of 720x540 in 90 % of 1920x1200.
    ASSERT_EQ(shown.width, 1440);
    ASSERT_EQ(shown.height, 1080);
    std::size_t vga = 0;
    std::size_t grey = 0;
    std::set<uint32_t> colours;
    for (uint32_t pixel : shown.pixels) {
        if (testing::IsVgaColour(pixel)) {
            ++vga;
            colours.insert(pixel);
        }
        const uint32_t level = pixel & 0xFF;
        grey += pixel == (level << 16 | level << 8 | level) ? 1 : 0;
    }
    // The rows stretched by 1.35 blend where a row of one colour meets one of
    // another; all else is the palette's. Blends of greys are greys.
    EXPECT_GT(vga, shown.pixels.size() / 2);
    EXPECT_EQ(grey, shown.pixels.size());
    for (uint32_t colour : {0x000000u, 0xAAAAAAu, 0xFFFFFFu}) {
        EXPECT_EQ(colours.count(colour), 1u) << std::hex << colour;
    }
    Xdotool("key a");
    EXPECT_EQ(WaitForExit(10s), 0);
    // The terminal it started from got nothing.
    EXPECT_EQ(testing::ReadText(dir / "stdout"), "");
}

TEST_F(XvfbTest, SquarePixelsAreAllPaletteColours)
{
    Launch("--window --aspect 1:1 --delay 200 --seed 1 --audio none --frames " + Frames());
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    ASSERT_TRUE(WaitForFrames(Frames(), 60, 60s)) << testing::ReadText(dir / "stderr");
    Picture shown = Capture(window);
    ASSERT_EQ(shown.width, 1440);
    ASSERT_EQ(shown.height, 800);
    std::size_t other = 0;
    std::set<uint32_t> colours;
    for (uint32_t pixel : shown.pixels) {
        other += testing::IsVgaColour(pixel) ? 0 : 1;
        colours.insert(pixel);
    }
    EXPECT_EQ(other, 0u);
    EXPECT_GE(colours.size(), 3u);
    RequestClose(window);
    EXPECT_EQ(WaitForExit(10s), 0);
}

TEST_F(XvfbTest, ResizedWindowIsLetterboxed)
{
    Launch("--window --delay 200 --seed 1 --audio none --frames " + Frames());
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    Xdotool("windowsize --sync " + std::to_string(window) + " 1001 600");
    // Every frame takes the window's events, the new size among them, and
    // draws the picture again at that size.
    ASSERT_TRUE(WaitForFrames(Frames(), DumpedFrames(Frames()) + 10, 60s))
        << testing::ReadText(dir / "stderr");
    Picture shown = Capture(window);
    ASSERT_EQ(shown.width, 1001);
    ASSERT_EQ(shown.height, 600);
    // 800x600 of picture in the middle, black bars at the sides.
    std::size_t border = 0;
    std::size_t lit = 0;
    for (int y = 0; y < shown.height; ++y) {
        for (int column = 0; column < shown.width; ++column) {
            const bool inside = column >= 100 && column < 900;
            const bool black = shown.At(column, y) == 0;
            border += !inside && !black ? 1 : 0;
            lit += inside && !black ? 1 : 0;
        }
    }
    EXPECT_EQ(border, 0u);
    EXPECT_GT(lit, 0u);
    Xdotool("key a");
    EXPECT_EQ(WaitForExit(10s), 0);
}

// With no window manager to make it full screen, the window keeps its size:
// the picture is drawn for that size, before and after toggling back.
TEST_F(XvfbTest, FullScreenWithoutAWindowManagerDrawsForTheRealSize)
{
    Launch("--window --delay 200 --seed 1 --audio none --frames " + Frames());
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    // Into the show: the frame countdown stands in the top-left corner.
    ASSERT_TRUE(WaitForFrames(Frames(), 20, 60s)) << testing::ReadText(dir / "stderr");
    const auto countdown_shows = [&] {
        Picture shown = Capture(window);
        for (int y = 0; y < 40 && y < shown.height; ++y) {
            for (int column = 0; column < 100 && column < shown.width; ++column) {
                if (shown.At(column, y) != 0) {
                    return true;
                }
            }
        }
        return false;
    };
    ASSERT_TRUE(countdown_shows());
    for (const char* step : {"into full screen", "back"}) {
        SCOPED_TRACE(step);
        Xdotool("key F11");
        ASSERT_TRUE(WaitForFrames(Frames(), DumpedFrames(Frames()) + 10, 60s))
            << testing::ReadText(dir / "stderr");
        Picture shown = Capture(window);
        EXPECT_EQ(shown.width, 1440);
        EXPECT_EQ(shown.height, 1080);
        EXPECT_TRUE(countdown_shows()) << "the picture is not where the window is";
    }
    Xdotool("key a");
    EXPECT_EQ(WaitForExit(10s), 0);
}

// Drawing, scaling and sending the picture take nothing from the show's
// pace. The bound is wide; the benchmark measures the whole show.
TEST_F(XvfbTest, PlaysAtTheShowsOwnPace)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "paces are measured in the release build";
#endif
    Launch("--window --delay 200 --seed 1 --audio none --frames " + Frames());
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    ASSERT_TRUE(WaitForFrames(Frames(), 50, 60s)) << testing::ReadText(dir / "stderr");
    const auto start = std::chrono::steady_clock::now();
    const std::size_t first = DumpedFrames(Frames());
    std::this_thread::sleep_for(4s);
    const std::size_t last = DumpedFrames(Frames());
    const double rate =
        static_cast<double>(last - first) /
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Xdotool("key a");
    EXPECT_EQ(WaitForExit(10s), 0);
    std::printf("%.2f frames/s against the show's 50\n", rate);
    EXPECT_GT(rate, 48.5);
    EXPECT_LT(rate, 50.5);
}

TEST_F(XvfbTest, ShiftAloneDoesNotEndTheShowAKeyDoes)
{
    Launch("--window --delay 200 --seed 1 --audio none --frames " + Frames());
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    // In the show, whose key polls read the keyboard.
    ASSERT_TRUE(WaitForFrames(Frames(), 1, 60s)) << testing::ReadText(dir / "stderr");
    for (const char* key : {"Shift_L", "Shift_R", "Control_L", "Caps_Lock", "Caps_Lock"}) {
        Xdotool(std::string("key ") + key);
    }
    // Many key polls after the keys reached the server, the show goes on.
    EXPECT_TRUE(WaitForFrames(Frames(), DumpedFrames(Frames()) + 25, 60s))
        << "a modifier alone ended the show";
    EXPECT_EQ(WaitForExit(0ms), -1) << "a modifier alone ended the show";
    Xdotool("key space");
    EXPECT_EQ(WaitForExit(10s), 0);
    EXPECT_EQ(testing::ReadText(dir / "stderr"), "");
}

TEST_F(XvfbTest, ClosingTheWindowEndsTheProgramWithStatus0)
{
    Launch("--window --delay 200 --seed 1 --audio none --frames " + Frames());
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    ASSERT_TRUE(WaitForFrames(Frames(), 1, 60s)) << testing::ReadText(dir / "stderr");
    RequestClose(window);
    EXPECT_EQ(WaitForExit(10s), 0);
    EXPECT_EQ(testing::ReadText(dir / "stderr"), "");
}

TEST_F(XvfbTest, DelayPipedInIsTakenFromThePipe)
{
    Launch("--window --seed 1 --audio none", "150\\n");
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    // Past the prompt, the show runs until a key.
    EXPECT_EQ(WaitForExit(1500ms), -1) << testing::ReadText(dir / "stderr");
    Xdotool("key Escape");
    EXPECT_EQ(WaitForExit(10s), 0);
    EXPECT_EQ(testing::ReadText(dir / "stderr"), "");
}

TEST_F(XvfbTest, DelayIsTypedIntoTheWindowAndTheTerminalGetsNothing)
{
    LaunchInTerminal("--window --seed 1 --audio none");
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    // Past the calibration: the prompt's line reaches across the top row
    // (the benchmark's figures before it stay at its left).
    bool prompt = false;
    for (int tries = 0; tries < 200 && !prompt; ++tries) {
        Picture shown = Capture(window);
        for (int y = 0; y < 40 && y < shown.height && !prompt; ++y) {
            for (int column = 500; column < 700 && column < shown.width; ++column) {
                prompt = prompt || shown.At(column, y) != 0;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(prompt) << "no prompt in the window";
    Xdotool("type --delay 30 1x");
    Xdotool("key BackSpace");
    Xdotool("type --delay 30 50");
    Xdotool("key Return");
    // The show runs at the delay typed until a key.
    EXPECT_EQ(WaitForExit(1500ms), -1) << testing::ReadText(dir / "stdout");
    Xdotool("key Escape");
    EXPECT_EQ(WaitForExit(10s), 0);
    // Nothing was drawn in the terminal, nor asked of it.
    EXPECT_EQ(testing::ReadText(dir / "stdout"), "");
}

// Whether the window's top row (square pixels, each raster pixel a 2x2
// block) shows the glyph of `code` in the console's grey on black somewhere.
bool TopRowShows(const Picture& shown, uint8_t code, const Font& font)
{
    std::vector<uint8_t> video(4000, 0);
    video[0] = code;
    video[1] = 0x07;
    const Picture reference = testing::ReferencePicture(video.data(), font, true, false);
    for (int cell = 0; cell < 80; ++cell) {
        bool same = shown.width >= 1440 && shown.height >= 2 * font.height;
        for (int y = 0; y < font.height && same; ++y) {
            for (int column = 0; column < 9 && same; ++column) {
                same = shown.At((cell * 9 + column) * 2, y * 2) == reference.At(column, y);
            }
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// Until the prompt's line reaches across the top row, as the window draws it.
bool WaitForPrompt(const std::function<Picture()>& capture)
{
    for (int tries = 0; tries < 200; ++tries) {
        Picture shown = capture();
        for (int y = 0; y < 40 && y < shown.height; ++y) {
            for (int column = 500; column < 700 && column < shown.width; ++column) {
                if (shown.At(column, y) != 0) {
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Started from a launcher, standard input is /dev/null: the prompt is typed
// into the window, under the prompt's one bound of length.
TEST_F(XvfbTest, PromptTypedPastItsBoundIsAnInvalidEntry)
{
    Launch("--window --seed 1 --audio none");
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    ASSERT_TRUE(WaitForPrompt([&] { return Capture(window); }))
        << testing::ReadText(dir / "stderr");
    // In parts, each well within the helper's time limit on a busy machine.
    for (int part = 0; part < 5; ++part) {
        Xdotool("type --delay 0 " + std::string(1000, '7'));
    }
    EXPECT_EQ(WaitForExit(20s), 106) << testing::ReadText(dir / "stderr");
    EXPECT_NE(testing::ReadText(dir / "stderr").find("Runtime error 106"), std::string::npos);
}

TEST_F(XvfbTest, PromptEchoesWhatIsTypedInCodePage437)
{
    Launch("--window --aspect 1:1 --seed 1 --audio none");
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    ASSERT_TRUE(WaitForPrompt([&] { return Capture(window); }))
        << testing::ReadText(dir / "stderr");
    const Font font = testing::DefaultFont();
    ASSERT_FALSE(TopRowShows(Capture(window), 0x82, font));
    // U+00E9 is code 0x82 of the code page.
    Xdotool("type --delay 30 \xC3\xA9");
    bool echoed = false;
    for (int tries = 0; tries < 100 && !echoed; ++tries) {
        echoed = TopRowShows(Capture(window), 0x82, font);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(echoed) << "the typed character is not in the window";
    // Not a number: the entry is invalid.
    Xdotool("key Return");
    EXPECT_EQ(WaitForExit(10s), 106) << testing::ReadText(dir / "stderr");
}

// The arguments of a command of the installed desktop entry: its own
// (group "Desktop Entry") or one of its actions'. Empty if there is none.
std::string DesktopArguments(const std::string& group)
{
    const std::string exec = testing::DesktopValue(
        testing::ReadDesktopEntry(TEXTDEMO_SOURCE_DIR "/packaging/textdemo.desktop"), group,
        "Exec");
    const std::string program = "textdemo ";
    return exec.rfind(program, 0) == 0 ? exec.substr(program.size()) : "";
}

// Pixels lit, and lit in a colour that is not a grey: the loading bar's
// text is grey and white on black, so only the tube's phosphors colour it.
struct Tint {
    std::size_t lit = 0;
    std::size_t coloured = 0;
};

Tint TintOf(const Picture& shown)
{
    Tint tint;
    for (uint32_t pixel : shown.pixels) {
        const uint32_t level = pixel & 0xFF;
        tint.lit += pixel != 0 ? 1 : 0;
        tint.coloured += pixel != (level << 16 | level << 8 | level) ? 1 : 0;
    }
    return tint;
}

class DesktopEntryTest : public XvfbTest {
  protected:
    // Launched as a menu launches it: standard input /dev/null, no terminal.
    Window LaunchEntry(const std::string& group)
    {
        const std::string arguments = DesktopArguments(group);
        EXPECT_NE(arguments, "") << "no command in the group " << group;
        Launch(arguments + " --seed 1 --audio none --frames " + Frames());
        return FindWindow();
    }

    // The show runs with no prompt answered, at most at the pace of a delay
    // of 200 (50 frames a second): a delay of 0 plays the whole show in a
    // few seconds, and a busy machine only slows it.
    void ExpectPlayingAtTheShowsPace()
    {
        ASSERT_TRUE(WaitForFrames(Frames(), 1, 60s)) << testing::ReadText(dir / "stderr");
        const auto start = std::chrono::steady_clock::now();
        const std::size_t first = DumpedFrames(Frames());
        std::this_thread::sleep_for(2s);
        const std::size_t played = DumpedFrames(Frames()) - first;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GT(played, 0u);
        EXPECT_LE(static_cast<double>(played), seconds * 50 + 5) << played << " frames";
        EXPECT_EQ(WaitForExit(0ms), -1) << "the show ended early";
    }
};

TEST_F(DesktopEntryTest, ItsOwnCommandPlaysAtTheShowsPaceWithoutTheTube)
{
    Window window = LaunchEntry("Desktop Entry");
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    ExpectPlayingAtTheShowsPace();
    // Into the loading bar: the flat picture's greys.
    ASSERT_TRUE(WaitForFrames(Frames(), 100, 60s)) << testing::ReadText(dir / "stderr");
    const Tint tint = TintOf(Capture(window));
    EXPECT_GT(tint.lit, 0u);
    EXPECT_EQ(tint.coloured, 0u);
    RequestClose(window);
    EXPECT_EQ(WaitForExit(10s), 0);
}

TEST_F(DesktopEntryTest, AskActionWaitsForTheDelayTypedIntoTheWindow)
{
    Window window = LaunchEntry("Desktop Action ask-delay");
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    ASSERT_TRUE(WaitForPrompt([&] { return Capture(window); }))
        << testing::ReadText(dir / "stderr");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(DumpedFrames(Frames()), 0u) << "the show started without a delay typed";
    Xdotool("type --delay 30 200");
    Xdotool("key Return");
    ExpectPlayingAtTheShowsPace();
    Xdotool("key a");
    EXPECT_EQ(WaitForExit(10s), 0);
}

TEST_F(DesktopEntryTest, CrtActionPlaysAtTheShowsPaceThroughTheTube)
{
    Window window = LaunchEntry("Desktop Action crt");
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    ExpectPlayingAtTheShowsPace();
    ASSERT_TRUE(WaitForFrames(Frames(), 100, 60s)) << testing::ReadText(dir / "stderr");
    const Tint tint = TintOf(Capture(window));
    // The grille tints the edges of the glyphs and the glow (some 8 % of
    // what is lit); the flat picture tints none.
    EXPECT_GT(tint.coloured, tint.lit / 50) << tint.coloured << " of " << tint.lit;
    RequestClose(window);
    EXPECT_EQ(WaitForExit(10s), 0);
}

// A picture's pixels as one number, to look it up among many.
uint64_t PixelsHash(const std::vector<uint32_t>& pixels)
{
    uint64_t hash = 14695981039346656037ULL;
    for (uint32_t pixel : pixels) {
        hash = (hash ^ pixel) * 1099511628211ULL;
    }
    return hash;
}

// A clip watched in the window: its first frame is the first of the show
// that shows, and the run ends by itself once its last has had its time,
// its frame dump holding the show up to there. At 400 ms a frame each frame
// shows long enough for the window to be read, however busy the machine.
TEST_F(XvfbTest, PlaysAClipFromItsFirstFrameAndEndsByItselfAfterItsLast)
{
    using Clock = std::chrono::steady_clock;
    // The last six frames of the plasma under the caption.
    constexpr uint32_t kFirst = 2337;
    constexpr uint32_t kLast = 2342;
    constexpr auto kFrame = 400ms;
    const std::string reference_dump = (dir / "render.frames").string();
    const testing::ShellResult render =
        testing::RunTextdemo("--headless --delay 4000 --seed 1 --key-at-frame " +
                             std::to_string(kLast + 1) + " --frames " + reference_dump);
    ASSERT_EQ(render.status, 0) << render.err;
    const std::vector<uint8_t> rendered = testing::ReadBytes(reference_dump);
    ASSERT_GE(rendered.size(), std::size_t{kLast} * kVideoBytes);
    // The pictures of the clip and of the stretch before it, in both phases
    // of the blink.
    const Font font = testing::DefaultFont();
    std::map<uint64_t, uint32_t> pictures;
    for (uint32_t frame = kFirst - 100; frame <= kLast; ++frame) {
        for (bool blink_visible : {false, true}) {
            const Picture reference = testing::ReferencePicture(
                rendered.data() + (frame - 1) * kVideoBytes, font, blink_visible, false);
            pictures.emplace(PixelsHash(reference.pixels), frame);
        }
    }
    // The frame the window shows, each of its pixels a 2x2 block; 0 for
    // none of those.
    const auto frame_shown = [&](const Picture& shown) -> uint32_t {
        if (shown.width != 1440 || shown.height != 800) {
            return 0;
        }
        std::vector<uint32_t> pixels;
        pixels.reserve(720 * 400);
        for (int y = 0; y < 400; ++y) {
            for (int column = 0; column < 720; ++column) {
                pixels.push_back(shown.At(column * 2, y * 2));
            }
        }
        const auto found = pictures.find(PixelsHash(pixels));
        return found == pictures.end() ? 0 : found->second;
    };

    // The delay typed at the prompt, as a user watching would: the clip
    // begins once the window is being looked at.
    Launch("--window --aspect 1:1 --seed 1 --audio none --frames " + Frames() + " --clip " +
           std::to_string(kFirst) + "-" + std::to_string(kLast));
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    ASSERT_TRUE(WaitForPrompt([&] { return Capture(window); }))
        << testing::ReadText(dir / "stderr");
    Xdotool("type 4000");
    Xdotool("key Return");
    // The window is hidden as the run ends, and may be read just after: the
    // read then fails (BadMatch), which must not end the test.
    struct QuietErrors {
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        ~QuietErrors() { XSetErrorHandler(previous); }
    } quiet_errors;
    std::vector<uint32_t> seen;
    std::optional<Clock::time_point> first_seen;
    int status = -1;
    const auto deadline = Clock::now() + 30s;
    while (status == -1 && Clock::now() < deadline) {
        const uint32_t frame = frame_shown(Capture(window));
        const auto now = Clock::now();
        if (frame != 0 && (seen.empty() || seen.back() != frame)) {
            seen.push_back(frame);
        }
        if (frame != 0 && !first_seen) {
            first_seen = now;
        }
        status = WaitForExit(0ms);
    }
    const auto ended = Clock::now();
    EXPECT_EQ(status, 0) << testing::ReadText(dir / "stderr");
    ASSERT_FALSE(seen.empty()) << "no frame of the clip was seen";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << ::testing::PrintToString(seen);
    const auto played = ended - *first_seen;
    EXPECT_LE(played, kFrame * (kLast - kFirst + 1) + 1500ms);
#if !defined(__SANITIZE_THREAD__)
    // Under the thread sanitizer one reading of the window takes longer than
    // a frame, so the clip's first and last frames may fall between two, and
    // the first one seen comes late.
    EXPECT_EQ(seen.front(), kFirst) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen.back(), kLast) << ::testing::PrintToString(seen);
    EXPECT_GE(played, kFrame * (kLast - kFirst)) << "ended before the last frame had its time";
#endif
    // The show itself ran from its start, the same as the render, up to the
    // clip's last frame.
    const std::vector<uint8_t> dumped = testing::ReadBytes(Frames());
    ASSERT_EQ(dumped.size(), std::size_t{kLast} * kVideoBytes);
    EXPECT_TRUE(std::equal(dumped.begin(), dumped.end(), rendered.begin()));
    EXPECT_EQ(testing::ReadText(dir / "stderr"), "");
}

// The failed snapshot is said; the show and the other captures go on, and
// the end has status 1.
TEST_F(XvfbTest, CaptureFailingWhileWatchingLetsTheShowGoOnToStatus1)
{
    if (!fs::exists("/dev/full") || access("/dev", W_OK) != 0) {
        GTEST_SKIP() << "needs /dev/full and a writable /dev";
    }
    Launch("--window --delay 200 --seed 1 --audio none --snapshot 40:/dev/full --frames " +
           Frames());
    ASSERT_TRUE(WaitForFrames(Frames(), 100, 60s)) << testing::ReadText(dir / "stderr");
    Xdotool("key a");
    EXPECT_EQ(WaitForExit(20s), 1);
    EXPECT_NE(testing::ReadText(dir / "stderr").find("--snapshot 40:/dev/full"), std::string::npos)
        << testing::ReadText(dir / "stderr");
}

// A display that goes away ends the show through its normal end: every
// capture finished, its messages said, and one line of ours.
TEST_F(XvfbTest, DisplayGoingAwayEndsTheShowAndKeepsTheCaptures)
{
    struct Case {
        const char* name;
        bool kill_server; // else the program's own connection is killed
    };
    for (const Case c : {
             Case{   "the server ends",  true},
             Case{"xdotool windowkill", false}
    }) {
        SCOPED_TRACE(c.name);
        if (!server) {
            StartServer();
        }
        const fs::path page = dir / "page.html";
        const fs::path wav = dir / "sound.wav";
        fs::remove(page);
        fs::remove(wav);
        Launch("--window --delay 200 --seed 1 --audio none --frames " + Frames() + " --html " +
               page.string() + " --wav " + wav.string() +
               " --snapshot 100000:" + (dir / "never.png").string());
        Window window = FindWindow();
        ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
        ASSERT_TRUE(WaitForFrames(Frames(), 20, 60s)) << testing::ReadText(dir / "stderr");
        if (c.kill_server) {
            XCloseDisplay(x);
            x = nullptr;
            server.reset();
        } else {
            Xdotool("windowkill " + std::to_string(window));
        }
        EXPECT_EQ(WaitForExit(10s), 1);
        const std::string said = testing::ReadText(dir / "stderr");
        EXPECT_NE(said.find("textdemo: the display went away\n"), std::string::npos) << said;
        EXPECT_NE(said.find("never.png"), std::string::npos) << said;
        EXPECT_EQ(said.find("X connection"), std::string::npos) << said;
        EXPECT_GT(fs::file_size(page), 10'000u);
        EXPECT_GT(fs::file_size(wav), 44u);
    }
}

// Destroyed by another client, the window is as closed.
TEST_F(XvfbTest, WindowDestroyedFromOutsideIsClosed)
{
    Launch("--window --delay 200 --seed 1 --audio none --frames " + Frames());
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    ASSERT_TRUE(WaitForFrames(Frames(), 20, 60s)) << testing::ReadText(dir / "stderr");
    Xdotool("windowclose " + std::to_string(window));
    EXPECT_EQ(WaitForExit(10s), 0);
    EXPECT_EQ(testing::ReadText(dir / "stderr"), "");
}

TEST_F(XvfbTest, TerminatingSignalEndsTheWindowAtOnce)
{
    Launch("--window --delay 200 --seed 1 --audio none");
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    program->Signal(SIGTERM);
    EXPECT_EQ(WaitForExit(5s), 128 + SIGTERM);
}

TEST(WindowWithoutDisplay, SaysSoInOneLineWithStatus2)
{
    const testing::ShellResult run =
        testing::RunTextdemo("--window --delay 200 --audio none",
                             "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ");
    const std::string& text = run.err;
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(text.find("display"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

} // namespace
} // namespace textdemo

namespace textdemo {
namespace {

TEST(WindowOptions, MisusedAreUsageErrorsNamingTheOption)
{
    struct Case {
        const char* arguments;
        const char* said;
    };
    const Case cases[] = {
        {            "--aspect 1:1",                        "--aspect: needs --window"},
        {            "--fullscreen",                    "--fullscreen: needs --window"},
        {     "--window --headless",           "--window: does not go with --headless"},
        {"--window --record x.cast",             "--window: does not go with --record"},
        {  "--window --aspect 16:9",         "--aspect: '16:9' is not one of 1:1, 4:3"},
        {   "--snapshot-aspect 2:1", "--snapshot-aspect: '2:1' is not one of 1:1, 4:3"},
        {      "--snapshot 0:a.png",                           "--snapshot: '0:a.png'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const testing::ShellResult run =
            testing::RunTextdemo("--delay 200 " + std::string(c.arguments), "env -u DISPLAY ");
        const std::string& text = run.err;
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
    }
}

// Under a limit of threads (as a user of the test's own: root is under
// none), the window's
// own thread or the video's that cannot start is said in one line, status
// 1, before the show: the user's video as it was, never an abort.
TEST_F(XvfbTest, AThreadLimitEndsTheWindowInOneLine)
{
    if (const std::string why = testing::WhyNoThreadLimitTest(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    struct Case {
        int tasks;
        const char* said;
    };
    const Case cases[] = {
        {1,              "textdemo: --window: cannot start a thread: "},
        {2, "textdemo: cannot start the video's threads (it takes 2; "},
    };
    const std::string video = (dir / "v.mkv").string();
    for (const Case& c : cases) {
        SCOPED_TRACE("--nproc=" + std::to_string(c.tasks));
        std::ofstream(video) << "the user's own file\n";
        ASSERT_EQ(chmod(video.c_str(), 0666), 0);
        LaunchCommand("exec " + testing::AsUserOfItsOwn() +
                      "prlimit --nproc=" + std::to_string(c.tasks) + " " + TEXTDEMO_BINARY +
                      " --window --delay 200 --audio none --video " + video + " </dev/null");
        EXPECT_EQ(WaitForExit(20s), 1);
        const std::string errors = testing::ReadText(dir / "stderr");
        EXPECT_EQ(errors.rfind(c.said, 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(testing::ReadText(video), "the user's own file\n");
    }
}

// A window closed at the prompt: no capture got a frame. None is left as a
// file, an existing one stays as it was, and each is reported as an
// unreached snapshot is, with its status.
TEST_F(XvfbTest, AWindowClosedAtThePromptLeavesNoEmptyCapture)
{
    const std::string old = "the user's own file\n";
    std::ofstream(dir / "pc.webm") << old;
    Launch("--window --seed 1 --audio none --video " + (dir / "pc.webm").string() + " --wav " +
           (dir / "w.wav").string() + " --html " + (dir / "p.html").string() +
           " --snapshot 5:" + (dir / "s.png").string());
    Window window = FindWindow();
    ASSERT_NE(window, 0u) << testing::ReadText(dir / "stderr");
    std::this_thread::sleep_for(300ms);
    RequestClose(window);
    EXPECT_EQ(WaitForExit(10s), 1);
    const std::string errors = testing::ReadText(dir / "stderr");
    for (const char* name : {"pc.webm", "w.wav", "p.html"}) {
        EXPECT_NE(errors.find((dir / name).string() + ": not written"), std::string::npos)
            << name << ": " << errors;
    }
    EXPECT_NE(errors.find("s.png: the show ended at frame 0; nothing written"), std::string::npos)
        << errors;
    EXPECT_EQ(testing::ReadText(dir / "pc.webm"), old);
    for (const char* name : {"w.wav", "p.html", "s.png"}) {
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
}

} // namespace
} // namespace textdemo
