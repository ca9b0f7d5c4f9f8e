// The window screen on SDL's offscreen video driver: what it draws into its
// window's surface, and how it takes keys, closing and the prompt.

#include "platform/window/window_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/machine.h"
#include "platform/platform.h"
#include "support/vga_reference.h"

namespace textdemo {
namespace {

using testing::Picture;

// Drives a window screen through SDL's own event queue and checks the pixels that end up in the
// window's surface. The fixture installs a headless platform with a virtual clock and fills the
// video memory from a local byte array, so the same bytes feed both the window and the reference
// picture. Tests open a screen, push events or change cells, then let a poll, a show, a wait or a
// prompt act on them before looking. A changed array has to be copied to the video memory before
// the next show, or the two sides no longer describe the same screen.
class WindowScreenTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Set before any screen starts, because SDL reads the driver's name when its video is
        // initialised; the last argument replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        font = testing::DefaultFont();
        ASSERT_EQ(font.height, 16) << "the default font did not load";
        PlatformOptions headless;
        headless.headless.on = true;
        auto virtual_clock = MakeVirtualClock(0);
        // The plain pointer is taken before the move below empties the unique_ptr. It owns nothing
        // and lets the tests advance the clock that the platform holds.
        clock = virtual_clock.get();
        InstallPlatform(headless, std::move(virtual_clock), MakeHeadlessScreen(0));
        // Every character and attribute, blinking ones included.
        std::mt19937 random(7);
        // The seed is fixed, so every run draws the same screen; the cast keeps the low byte of
        // each number.
        for (std::size_t i = 0; i < video.size(); ++i) {
            video[i] = static_cast<uint8_t>(random());
        }
        CopyToVideoMemory(video.data(), video.size());
    }

    // Opening also draws: tests read the surface straight after this call, with no show in
    // between. A failed start is only an EXPECT, since gtest's fatal assertions cannot be used in
    // a function that returns a value.
    std::unique_ptr<WindowScreen> Open(PictureAspect aspect,
                                       std::optional<CrtShape> crt = std::nullopt)
    {
        PlatformOptions options;
        options.window.on = true;
        options.window.aspect = aspect;
        options.picture.crt = crt;
        auto screen = std::make_unique<WindowScreen>(options, font, true);
        std::string error;
        EXPECT_TRUE(screen->Start(error)) << error;
        screen->Open(Machine);
        return screen;
    }

    // Reads the window back as 32-bit pixels, red in bits 16 to 23, green in 8 to 15 and blue in
    // the low byte, the form the references are compared in. The surface is asked for on each call
    // because SDL invalidates the old one when the window is resized. Without a surface the
    // picture stays empty, so a check of its size fails first.
    static Picture Surface(const WindowScreen& screen)
    {
        SDL_Surface* surface = SDL_GetWindowSurface(screen.Window());
        Picture picture;
        if (surface == nullptr) {
            return picture;
        }
        picture.width = surface->w;
        picture.height = surface->h;
        picture.pixels.resize(static_cast<std::size_t>(surface->w * surface->h));
        SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                          surface->pitch, SDL_PIXELFORMAT_RGB888, picture.pixels.data(),
                          surface->w * 4);
        return picture;
    }

    // Copies row by row, so the part compares directly with a picture of the same size. The
    // rectangle has to lie within the picture; nothing is clipped.
    static Picture Crop(const Picture& picture, const Rect& rect)
    {
        Picture part;
        part.width = rect.width;
        part.height = rect.height;
        for (int y = 0; y < rect.height; ++y) {
            for (int x = 0; x < rect.width; ++x) {
                part.pixels.push_back(picture.At(rect.x + x, rect.y + y));
            }
        }
        return part;
    }

    // SDL copies the event into its queue and returns 1 only if it was added. A failed ASSERT here
    // leaves this helper, not the test that called it.
    static void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    // Queues the press alone, with no release. SDL makes no text event from a pushed key, so typed
    // characters need PushText as well.
    static void PushKey(SDL_Scancode scancode, uint16_t modifiers = 0)
    {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        event.key.keysym.mod = modifiers;
        Push(event);
    }

    // The event starts zeroed and the last byte is never written, so the text stays terminated; a
    // longer one is cut.
    static void PushText(const char* text)
    {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, text, sizeof event.text.text - 1);
        Push(event);
    }

    // The event carries this window's id, as SDL's own close events do.
    static void PushClose(const WindowScreen& screen)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = SDL_GetWindowID(screen.Window());
        Push(event);
    }

    // Used for both the window and the reference, so a difference in pixels cannot come from the
    // glyphs.
    Font font;
    Clock* clock = nullptr;
    // Two bytes a cell, character then attribute: cell n is at 2n and 2n + 1, so the last, 1999,
    // takes bytes 3998 and 3999.
    std::array<uint8_t, kVideoBytes> video{};
};

// 80 columns of 9 pixels make 720 and 25 rows of 16 make 400. The clock stands at 0, where
// blinking text is visible.
TEST_F(WindowScreenTest, SquarePixelsAreTheVgaPictureExactly)
{
    auto screen = Open(PictureAspect::Square);
    Picture shown = Surface(*screen);
    ASSERT_EQ(shown.width, 720);
    ASSERT_EQ(shown.height, 400);
    EXPECT_EQ(screen->PictureRect(), (Rect{0, 0, 720, 400}));
    EXPECT_EQ(shown.pixels, testing::ReferencePicture(video.data(), font, true, false).pixels);
}

// The width stays at 720 and the height becomes 720 * 3 / 4 = 540, so 400 rows are stretched by
// 1.35.
TEST_F(WindowScreenTest, FourThreeStretchesTheRowsInSharpBlocks)
{
    auto screen = Open(PictureAspect::FourThree);
    Picture shown = Surface(*screen);
    ASSERT_EQ(shown.width, 720);
    ASSERT_EQ(shown.height, 540);
    std::string where;
    EXPECT_TRUE(testing::IsSharpScaleOf(
        shown, testing::ReferencePicture(video.data(), font, true, false), where))
        << where;
}

TEST_F(WindowScreenTest, BlinkingTextFollowsTheShowsClock)
{
    auto screen = Open(PictureAspect::Square);
    // A quarter of a second on: the second half of the blink's cycle.
    clock->Sleep(250);
    // No cell has changed since the window opened, so only the blink's phase can make this show
    // draw anything new.
    screen->Show(Machine, clock->ElapsedUs());
    EXPECT_EQ(Surface(*screen).pixels,
              testing::ReferencePicture(video.data(), font, false, false).pixels);
    // Now at 500 ms, one whole cycle on, the text is visible again.
    clock->Sleep(250);
    screen->Show(Machine, clock->ElapsedUs());
    EXPECT_EQ(Surface(*screen).pixels,
              testing::ReferencePicture(video.data(), font, true, false).pixels);
}

TEST_F(WindowScreenTest, ResizedWindowIsLetterboxedAndRedrawn)
{
    auto screen = Open(PictureAspect::FourThree);
    SDL_SetWindowSize(screen->Window(), 1001, 600);
    // The poll is what takes the resize from the queue and redraws; a resize is no key, so it
    // answers false.
    EXPECT_FALSE(screen->KeyWaiting(1));
    Picture shown = Surface(*screen);
    ASSERT_EQ(shown.width, 1001);
    ASSERT_EQ(shown.height, 600);
    const Rect rect = screen->PictureRect();
    // At 600 rows a 4:3 picture is 800 wide. The 201 columns left over split into 100 on the left
    // and 101 on the right.
    ASSERT_EQ(rect, (Rect{100, 0, 800, 600}));
    for (int y = 0; y < shown.height; y += 5) {
        // The outer and inner edge of each bar: 99 is the last column before the picture, 900 the
        // first after it.
        for (int x : {0, 99, 900, 1000}) {
            ASSERT_EQ(shown.At(x, y), 0u) << "border at " << x << "," << y;
        }
    }
    std::string where;
    EXPECT_TRUE(testing::IsSharpScaleOf(
        Crop(shown, rect), testing::ReferencePicture(video.data(), font, true, false), where))
        << where;

    // Cells changed afterwards are redrawn in the letterboxed picture too.
    for (std::size_t cell : {0u, 1000u, 1999u}) {
        // A full block shows only its foreground, here yellow on red with the blink bit clear. The
        // cells are the first, one in the middle (row 12, column 40, from 0) and the last.
        video[cell * 2] = 0xDB;
        video[cell * 2 + 1] = 0x4E;
    }
    CopyToVideoMemory(video.data(), video.size());
    screen->Show(Machine, clock->ElapsedUs());
    EXPECT_TRUE(testing::IsSharpScaleOf(Crop(Surface(*screen), rect),
                                        testing::ReferencePicture(video.data(), font, true, false),
                                        where))
        << where;
}

TEST_F(WindowScreenTest, ChangedCellsAreRedrawn)
{
    auto screen = Open(PictureAspect::Square);
    // The bottom-right cell becomes a white full block on blue, the top-left
    // a space on red.
    video[3998] = 0xDB;
    video[3999] = 0x1F;
    video[0] = ' ';
    video[1] = 0x40;
    CopyToVideoMemory(video.data(), video.size());
    screen->Show(Machine, clock->ElapsedUs());
    EXPECT_EQ(Surface(*screen).pixels,
              testing::ReferencePicture(video.data(), font, true, false).pixels);
}

TEST_F(WindowScreenTest, ModifiersAndTheWindowsOwnKeysDoNotEndTheShow)
{
    auto screen = Open(PictureAspect::FourThree);
    for (SDL_Scancode key : {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_LALT,
                             SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_LGUI}) {
        PushKey(key);
    }
    // One poll goes through all five presses and finds no key for the show among them.
    EXPECT_FALSE(screen->KeyWaiting(1));
    PushKey(SDL_SCANCODE_F11);
    EXPECT_FALSE(screen->KeyWaiting(1));
    EXPECT_NE(SDL_GetWindowFlags(screen->Window()) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    // Alt travels in the event's modifier field, so no press of Alt itself is needed for Alt+Enter
    // to leave full screen.
    PushKey(SDL_SCANCODE_RETURN, KMOD_LALT);
    EXPECT_FALSE(screen->KeyWaiting(1));
    EXPECT_EQ(SDL_GetWindowFlags(screen->Window()) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);

    // A held Shift does not make a letter a modifier: this one does count.
    PushKey(SDL_SCANCODE_A, KMOD_LSHIFT);
    EXPECT_TRUE(screen->KeyWaiting(1));
    // The key stays waiting: the poll does not take it.
    EXPECT_TRUE(screen->KeyWaiting(1));
}

// F10 switches between the exact picture and the tube's, and is no key of
// the show; --crt starts with the tube.
TEST_F(WindowScreenTest, F10TogglesTheTube)
{
    // The clock is not advanced in this test, so one reference with blinking text visible serves
    // throughout.
    const Picture source = testing::ReferencePicture(video.data(), font, true, false);
    for (CrtShape shape : {CrtShape::Flat, CrtShape::Curved}) {
        SCOPED_TRACE(shape == CrtShape::Flat ? "flat" : "curved");
        CrtRenderer crt(720, 400, 720, 540, shape);
        std::vector<uint32_t> tube(720u * 540u);
        crt.Render(source.pixels.data(), tube.data());

        auto screen = Open(PictureAspect::FourThree, shape);
        EXPECT_TRUE(screen->CrtShown());
        // The comparison is exact, pixel for pixel: the expected tube is rendered from the same
        // source, at the same size and shape.
        EXPECT_EQ(Surface(*screen).pixels, tube);
        PushKey(SDL_SCANCODE_F10);
        EXPECT_FALSE(screen->KeyWaiting(1));
        EXPECT_FALSE(screen->CrtShown());
        std::string where;
        EXPECT_TRUE(testing::IsSharpScaleOf(Surface(*screen), source, where)) << where;
        PushKey(SDL_SCANCODE_F10);
        EXPECT_FALSE(screen->KeyWaiting(1));
        EXPECT_EQ(Surface(*screen).pixels, tube);
    }
    // Without --crt, F10 shows the flat tube.
    auto screen = Open(PictureAspect::FourThree);
    EXPECT_FALSE(screen->CrtShown());
    PushKey(SDL_SCANCODE_F10);
    EXPECT_FALSE(screen->KeyWaiting(1));
    EXPECT_TRUE(screen->CrtShown());
}

// The tube's picture in a window of another shape sits where the sharp one
// would, on black, and a change of a few cells brings it to the tube's
// picture of the new screen, bars at the sides as well as above and below.
TEST_F(WindowScreenTest, TheTubeIsLetterboxedAndItsChangedRowsRedrawn)
{
    struct Case {
        const char* name;
        CrtShape shape;
        Size window;
        // The expected place. At 720x700 the width is the limit: the picture is 720 * 3 / 4 = 540
        // high, and the 160 rows left over make bars of 80.
        Rect picture;
    };
    const Case cases[] = {
        {   "flat, bars at the sides",   CrtShape::Flat, {1001, 600}, {100, 0, 800, 600}},
        { "curved, bars at the sides", CrtShape::Curved, {1001, 600}, {100, 0, 800, 600}},
        {"flat, bars above and below",   CrtShape::Flat,  {720, 700},  {0, 80, 720, 540}},
    };
    const auto tube = [](const Picture& source, CrtShape shape, const Rect& at) {
        // The cast comes before the multiplication, so the product is computed as a size_t and not
        // as an int.
        std::vector<uint32_t> pixels(static_cast<std::size_t>(at.width) * at.height);
        // A new renderer for each expected picture, so nothing from an earlier screen can carry
        // into it.
        CrtRenderer(source.width, source.height, at.width, at.height, shape)
            .Render(source.pixels.data(), pixels.data());
        return pixels;
    };
    const auto border_is_black = [](const Picture& shown, const Rect& at) {
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                const bool inside =
                    x >= at.x && x < at.x + at.width && y >= at.y && y < at.y + at.height;
                if (!inside && shown.At(x, y) != 0) {
                    return false;
                }
            }
        }
        return true;
    };
    // Each case overwrites three cells, so the starting screen is kept here and put back before
    // the next.
    const std::array<uint8_t, kVideoBytes> first_screen = video;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video = first_screen;
        CopyToVideoMemory(video.data(), video.size());
        auto screen = Open(PictureAspect::FourThree, c.shape);
        SDL_SetWindowSize(screen->Window(), c.window.width, c.window.height);
        EXPECT_FALSE(screen->KeyWaiting(1));
        ASSERT_EQ(screen->PictureRect(), c.picture);
        Picture shown = Surface(*screen);
        ASSERT_EQ(shown.width, c.window.width);
        ASSERT_EQ(shown.height, c.window.height);
        // Comparing inside EXPECT_TRUE keeps a failure from printing the pixels, 480,000 of them
        // at 800x600.
        EXPECT_TRUE(
            Crop(shown, c.picture).pixels ==
            tube(testing::ReferencePicture(video.data(), font, true, false), c.shape, c.picture));
        EXPECT_TRUE(border_is_black(shown, c.picture));

        for (std::size_t cell : {0u, 1000u, 1999u}) {
            video[cell * 2] = 0xDB;
            video[cell * 2 + 1] = 0x4E;
        }
        CopyToVideoMemory(video.data(), video.size());
        // Only three cells differ, yet the result must equal a full render of the new screen: a
        // row left stale anywhere in the picture fails the comparison.
        screen->Show(Machine, clock->ElapsedUs());
        shown = Surface(*screen);
        EXPECT_TRUE(
            Crop(shown, c.picture).pixels ==
            tube(testing::ReferencePicture(video.data(), font, true, false), c.shape, c.picture));
        EXPECT_TRUE(border_is_black(shown, c.picture));
    }
}

TEST_F(WindowScreenTest, ClosingTheWindowIsAKey)
{
    auto screen = Open(PictureAspect::FourThree);
    PushClose(*screen);
    EXPECT_TRUE(screen->KeyWaiting(1));
    // Tells a close from an ordinary key, since the poll answers true for both.
    EXPECT_TRUE(screen->CloseRequested());
}

TEST_F(WindowScreenTest, AKeyCutsTheWaitShort)
{
    auto screen = Open(PictureAspect::FourThree);
    PushKey(SDL_SCANCODE_SPACE);
    const uint64_t before = clock->ElapsedUs();
    // The deadline is 60 seconds off, in microseconds. With a key already queued the virtual clock
    // must not move at all.
    screen->Wait(*clock, clock->ElapsedUs() + 60000 * 1000, Machine);
    EXPECT_EQ(clock->ElapsedUs(), before);
    EXPECT_TRUE(screen->KeyWaiting(1));

    // With nothing pressed the wait lasts its time on the clock it is given.
    auto fresh = Open(PictureAspect::FourThree);
    auto real = MakeRealClock();
    const uint64_t start = real->ElapsedUs();
    // The deadline is read after the start, so a wait that runs its full time measures at least
    // 30,000 microseconds.
    fresh->Wait(*real, real->ElapsedUs() + 30 * 1000, Machine);
    EXPECT_GE(real->ElapsedUs() - start, 30'000u);
    EXPECT_FALSE(fresh->KeyWaiting(1));
}

TEST_F(WindowScreenTest, PromptIsTypedIntoTheWindowAndEchoedInTheConsole)
{
    auto screen = Open(PictureAspect::FourThree);
    // Clears the random characters, so the prompt starts at column 1 of row 1 and the echo can be
    // read from there.
    ConsoleClear();
    ConsoleWrite("= ");
    PushKey(SDL_SCANCODE_LSHIFT);
    for (const char* text : {"2", "0", "x"}) {
        PushText(text);
    }
    // Takes back the x: the line goes from 20x to 20, and the next 0 makes it 200.
    PushKey(SDL_SCANCODE_BACKSPACE);
    PushText("0");
    PushKey(SDL_SCANCODE_RETURN);
    PushKey(SDL_SCANCODE_Q);
    std::optional<std::string> line = screen->ReadLine(*clock, Machine);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "200");
    std::string echoed;
    // The prompt and its answer fill columns 1 to 5. The sixth must be blank, which shows that
    // nothing was echoed beyond them.
    for (int16_t column = 1; column <= 6; ++column) {
        echoed.push_back(static_cast<char>(VideoChar(Machine, column, 1)));
    }
    EXPECT_EQ(echoed, "= 200 ");
    EXPECT_EQ(Machine.cursor_row, 2);
    // The key pressed after the line's end is left for the key poll.
    EXPECT_TRUE(screen->KeyWaiting(1));
}

TEST_F(WindowScreenTest, ClosingAtThePromptEndsTheProgramWithStatus0)
{
    auto screen = Open(PictureAspect::FourThree);
    ConsoleWrite("delay = ");
    PushText("1");
    PushClose(*screen);
    // The digit already typed is dropped: a close gives no line at all, not a partial one.
    EXPECT_FALSE(screen->ReadLine(*clock, Machine).has_value());
    // The run ends at the seam, with the window's screen off the stack.
    EXPECT_TRUE(EndRequested());
    // ReadLine only asks for the end. The next platform call throws, and the exception carries the
    // exit status.
    try {
        KeyWaiting();
        FAIL() << "the run went on";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    EXPECT_EQ(VideoChar(Machine, 1, 1), ' ');
    EXPECT_EQ(CurrentToneHz(), 0);
}

} // namespace
} // namespace textdemo
