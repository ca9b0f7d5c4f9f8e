#include "platform/window/window_screen.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <unistd.h>

#include "platform/machine.h"
#include "platform/sdl/sdl.h"
#include "platform/signals.h"
#include "platform/vga.h"
#include "platform/window/keys.h"

namespace textdemo {

namespace {

// Waits are cut into slices this long at most, so that a terminating signal
// ends the program at once even while the display has nothing to say.
inline constexpr uint64_t kSignalSliceUs = 50'000;
// Set once exit() has begun. A display that goes away makes Xlib print why
// and call exit(); the destructors that run then must not talk to it again
// (Xlib would wait forever for a reply from a connection that is gone).
std::atomic<bool> ProcessExiting{false};

void NoteProcessExiting()
{
    ProcessExiting.store(true);
}

// Used when the desktop's size cannot be read.
inline constexpr Size kFallbackDesktop{1024, 768};

// When the blink phase next changes after `now_us`: at a multiple of 16
// vertical retraces.
uint64_t NextBlinkChangeUs(uint64_t now_us)
{
    const uint64_t frames = now_us * kVgaDotClockHz / (uint64_t{kVgaDotsPerFrame} * 1'000'000);
    const uint64_t next = (frames / kBlinkHalfPeriodFrames + 1) * kBlinkHalfPeriodFrames;
    const uint64_t scale = uint64_t{kVgaDotsPerFrame} * 1'000'000;
    return (next * scale + kVgaDotClockHz - 1) / kVgaDotClockHz;
}

} // namespace

WindowScreen::WindowScreen(const PlatformOptions& options, const Font& font, bool prompt_in_window)
    : aspect_(options.window_aspect), fullscreen_(options.fullscreen),
      prompt_in_window_(prompt_in_window), raster_(font, options.ice)
{
}

WindowScreen::~WindowScreen()
{
    Close();
}

bool WindowScreen::Start(std::string& error)
{
    if (!LoadSdl(error)) {
        return false;
    }
    // Registered after every static object that may own this screen, so it
    // runs before their destructors.
    static const bool exit_noted = std::atexit(NoteProcessExiting) == 0;
    (void)exit_noted;
    // The program's own handlers see to SIGINT and SIGTERM.
    sdl::SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Full screen stays up when another window takes the focus.
    sdl::SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The picture is drawn here and only its changed rows are sent: the
    // display's own shared-memory images do that best. Through OpenGL every
    // update would upload and draw the whole window (on a machine without a
    // graphics card, in software, on every core).
    sdl::SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Only the displays the environment names are tried: SDL would fall back
    // to drivers that show nothing, and a Wayland client library with no
    // compositor complains on stderr. SDL_VIDEODRIVER, when set, decides (as
    // the tests' offscreen driver).
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen == nullptr || *chosen == '\0') {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        std::string drivers;
        if (x11 != nullptr && *x11 != '\0') {
            drivers = "x11";
        }
        if (wayland != nullptr && *wayland != '\0') {
            drivers += drivers.empty() ? "wayland" : ",wayland";
        }
        if (drivers.empty()) {
            error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
            return false;
        }
        sdl::SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
        if (sdl::SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = "cannot open the display";
            if (x11 != nullptr && *x11 != '\0') {
                error += std::string(" ") + x11;
            }
            error += std::string(": ") + sdl::SDL_GetError();
            return false;
        }
    } else if (sdl::SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = sdl::SDL_GetError();
        return false;
    }
    Size desktop = kFallbackDesktop;
    SDL_DisplayMode mode{};
    if (sdl::SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        desktop = {mode.w, mode.h};
    }
    const Size picture = PictureSize({raster_.Width(), raster_.Height()}, aspect_);
    const Size size = DefaultWindowSize(picture, desktop);
    uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen_) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    window_ = sdl::SDL_CreateWindow("textdemo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    size.width, size.height, flags);
    if (window_ == nullptr) {
        error = sdl::SDL_GetError();
        return false;
    }
    sdl::SDL_SetWindowMinimumSize(window_, 80, 25);
    // Typed characters arrive as text at the prompt.
    sdl::SDL_StartTextInput();
    return true;
}

void WindowScreen::Open()
{
    Show();
}

void WindowScreen::Show()
{
    if (window_ == nullptr) {
        return;
    }
    Pump();
    Redraw(BlinkVisible(PlatformElapsedUs()));
}

bool WindowScreen::KeyWaiting()
{
    if (window_ == nullptr) {
        return quit_;
    }
    Pump();
    if (needs_full_draw_) {
        Draw(true);
    }
    return key_waiting_ || quit_;
}

void WindowScreen::Wait(Clock& clock, uint16_t ms)
{
    const uint64_t deadline_us = clock.ElapsedUs() + uint64_t{ms} * 1000;
    for (;;) {
        ServiceSignals();
        if (window_ == nullptr) {
            clock.Sleep(ms);
            return;
        }
        Pump();
        // A key ends the wait; the key poll that follows sees it.
        if (key_waiting_ || quit_) {
            return;
        }
        Redraw(BlinkVisible(clock.ElapsedUs()));
        const uint64_t now_us = clock.ElapsedUs();
        if (now_us >= deadline_us) {
            return;
        }
        WaitForEvents(deadline_us - now_us);
    }
}

std::optional<std::string> WindowScreen::ReadLine()
{
    // A delay piped in comes from the pipe; otherwise it is typed into the
    // window.
    if (window_ == nullptr || !prompt_in_window_) {
        std::optional<std::string> line = ReadEchoedLine(std::cin);
        Show();
        return line;
    }
    editing_ = true;
    line_done_ = false;
    line_.clear();
    while (!line_done_) {
        ServiceSignals();
        Pump();
        if (quit_) {
            EndAtClose();
        }
        Redraw(BlinkVisible(PlatformElapsedUs()));
        if (!line_done_) {
            WaitForEvents(kSignalSliceUs);
        }
    }
    editing_ = false;
    // What was typed before the line's end belonged to it.
    key_waiting_ = false;
    Show();
    return line_;
}

bool WindowScreen::Close()
{
    if (closed_) {
        return true;
    }
    closed_ = true;
    SDL_Window* window = window_;
    window_ = nullptr;
    if (window == nullptr || ProcessExiting.load()) {
        return true;
    }
    // Hidden at once, but not destroyed: SDL 2.26 on X11 may still send its
    // wake-up message to the window from its second connection, and the X
    // error that a destroyed window brings back ends the process (status 1,
    // a message). The window and SDL go with the program's connection to
    // the display, a moment later.
    sdl::SDL_StopTextInput();
    sdl::SDL_HideWindow(window);
    return true;
}

void WindowScreen::Pump()
{
    SDL_Event event;
    // Stop at the end of a typed line: what follows it is for the key poll.
    while (!(editing_ && line_done_) && sdl::SDL_PollEvent(&event) != 0) {
        Handle(event);
    }
}

void WindowScreen::Handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        quit_ = true;
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            quit_ = true;
            // Gone at once for the user; the program ends at its next
            // key poll or prompt.
            sdl::SDL_HideWindow(window_);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            needs_full_draw_ = true;
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        HandleKey(event.key);
        break;
    case SDL_TEXTINPUT:
        if (editing_) {
            for (const char* c = event.text.text; *c != '\0'; ++c) {
                const auto byte = static_cast<uint8_t>(*c);
                if (byte >= 0x20 && byte < 0x7F) {
                    line_.push_back(*c);
                    ConsolePutChar(byte);
                }
            }
        }
        break;
    default:
        break;
    }
}

void WindowScreen::HandleKey(const SDL_KeyboardEvent& key)
{
    const KeyAction action = ClassifyKey(key.keysym.scancode, key.keysym.mod);
    if (action == KeyAction::ToggleFullScreen) {
        if (key.repeat == 0) {
            ToggleFullScreen();
        }
        return;
    }
    if (!editing_) {
        if (action == KeyAction::Key) {
            key_waiting_ = true;
        }
        return;
    }
    switch (key.keysym.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        ConsolePutText("\r\n");
        line_done_ = true;
        break;
    case SDL_SCANCODE_BACKSPACE:
        if (!line_.empty()) {
            line_.pop_back();
            ConsolePutText("\b \b");
        }
        break;
    default:
        break;
    }
}

void WindowScreen::ToggleFullScreen()
{
    fullscreen_ = !fullscreen_;
    sdl::SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    needs_full_draw_ = true;
}

void WindowScreen::Redraw(bool blink_visible)
{
    blink_visible_ = blink_visible;
    const bool changed = raster_.Update(Machine.video.data(), blink_visible);
    if (needs_full_draw_) {
        Draw(true);
    } else if (changed) {
        Draw(false);
    }
}

void WindowScreen::Draw(bool everything)
{
    SDL_Surface* surface = sdl::SDL_GetWindowSurface(window_);
    if (surface == nullptr) {
        return;
    }
    const Size size{surface->w, surface->h};
    if (surface != surface_ || !(size == surface_size_) || !scaler_) {
        surface_ = surface;
        surface_size_ = size;
        const Size picture = PictureSize({raster_.Width(), raster_.Height()}, aspect_);
        picture_rect_ = Letterbox(picture, size);
        scaler_ = std::make_unique<SharpScaler>(raster_.Width(), raster_.Height(),
                                                picture_rect_.width, picture_rect_.height);
        // When the picture spans the window's width in the scaler's own
        // format, it is scaled straight into the window's pixels: no copy.
        direct_ = surface->format->format == SDL_PIXELFORMAT_RGB888 && !SDL_MUSTLOCK(surface) &&
                  picture_rect_.x == 0 && surface->pitch == surface->w * 4;
        scaled_.assign(direct_ ? 0
                               : static_cast<std::size_t>(picture_rect_.width) *
                                     static_cast<std::size_t>(picture_rect_.height),
                       0);
        everything = true;
    }
    // The rows of the window that the raster's changed rows reach, a row
    // more on each side for the filter's blend.
    const int source_height = raster_.Height();
    int first = 0;
    int last = picture_rect_.height;
    if (!everything) {
        first = raster_.ChangedFirstRow();
        last = raster_.ChangedLastRow();
        if (first >= last) {
            return;
        }
    }
    if (SDL_MUSTLOCK(surface) && sdl::SDL_LockSurface(surface) != 0) {
        return;
    }
    if (everything) {
        sdl::SDL_FillRect(surface, nullptr, sdl::SDL_MapRGB(surface->format, 0, 0, 0));
    }
    auto* picture_pixels = static_cast<uint8_t*>(surface->pixels) +
                           static_cast<std::ptrdiff_t>(picture_rect_.y) * surface->pitch;
    uint32_t* out = direct_ ? reinterpret_cast<uint32_t*>(picture_pixels) : scaled_.data();
    if (everything) {
        scaler_->Scale(raster_.Pixels(), out);
    } else {
        scaler_->ScaleRows(raster_.Pixels(), out, first, last);
        first = std::max(0, first * picture_rect_.height / source_height - 1);
        last = std::min(picture_rect_.height,
                        (last * picture_rect_.height + source_height - 1) / source_height + 1);
    }
    if (!direct_) {
        sdl::SDL_ConvertPixels(
            picture_rect_.width, last - first, SDL_PIXELFORMAT_RGB888,
            scaled_.data() + static_cast<std::size_t>(first) * picture_rect_.width,
            picture_rect_.width * 4, surface->format->format,
            picture_pixels + static_cast<std::ptrdiff_t>(first) * surface->pitch +
                static_cast<std::ptrdiff_t>(picture_rect_.x) * surface->format->BytesPerPixel,
            surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) {
        sdl::SDL_UnlockSurface(surface);
    }
    if (everything) {
        sdl::SDL_UpdateWindowSurface(window_);
    } else {
        const SDL_Rect rows{picture_rect_.x, picture_rect_.y + first, picture_rect_.width,
                            last - first};
        sdl::SDL_UpdateWindowSurfaceRects(window_, &rows, 1);
    }
    needs_full_draw_ = false;
}

// Sleeps until an event comes, the blink phase changes or `limit_us` has
// passed, whichever is first; never longer than a signal slice.
void WindowScreen::WaitForEvents(uint64_t limit_us)
{
    uint64_t wait_us = std::min(limit_us, kSignalSliceUs);
    if (raster_.HasBlinkingCells()) {
        const uint64_t now_us = PlatformElapsedUs();
        wait_us = std::min(wait_us, NextBlinkChangeUs(now_us) - now_us);
    }
    const int wait_ms = static_cast<int>(std::max<uint64_t>((wait_us + 999) / 1000, 1));
    sdl::SDL_WaitEventTimeout(nullptr, wait_ms);
}

// Closing the window at the prompt ends the program the way a key ends the
// show: the console cleared, the speaker silent, status 0.
void WindowScreen::EndAtClose()
{
    ConsoleClearScreen();
    SpeakerOff();
    ExitProgram(0);
}

std::unique_ptr<Screen> MakeWindowScreen(const PlatformOptions& options, const Font& font)
{
    auto screen = std::make_unique<WindowScreen>(options, font, isatty(STDIN_FILENO) != 0);
    std::string error;
    if (!screen->Start(error)) {
        std::fprintf(stderr,
                     "textdemo: --window needs an X11 or Wayland display: %s (run it in a "
                     "graphical session, or leave out --window)\n",
                     error.c_str());
        return nullptr;
    }
    return screen;
}

} // namespace textdemo
