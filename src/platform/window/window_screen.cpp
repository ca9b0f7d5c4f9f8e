#include "platform/window/window_screen.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.h"
#include "platform/line_editor.h"
#include "platform/sdl/sdl.h"
#include "platform/signals.h"
#include "platform/threads.h"
#include "platform/vga.h"
#include "platform/wait.h"
#include "platform/window/keys.h"
#include "platform/window/x11_guard.h"

namespace textdemo {

namespace {

// Set once exit() has begun. A display that goes away makes Xlib print why
// and call exit(); the destructors that run then must not talk to it again
// (Xlib would wait forever for a reply from a connection that is gone).
std::atomic<bool> ProcessExiting{false};

void NoteProcessExiting()
{
    ProcessExiting.store(true);
}

inline constexpr uint64_t kLongestEventWaitUs = 250'000;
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

// Whether the delay was piped or redirected in (a pipe, a file): then it is
// read from there. From a terminal, a device such as /dev/null (a desktop's
// launcher) or nothing at all, it is typed into the window.
bool EntryRedirectedIn()
{
    struct stat status {};
    return fstat(STDIN_FILENO, &status) == 0 &&
           (S_ISFIFO(status.st_mode) || S_ISREG(status.st_mode));
}

} // namespace

// SDL waits for the display's events alone: a signal's byte on the wake pipe
// is passed on to it as an event of its own, so that a wait of the window
// wakes at once, as the terminal's poll of the pipe does.
class WindowScreen::SignalRelay {
  public:
    SignalRelay()
    {
        int fds[2];
        if (SignalWakeFd() < 0 || pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        stop_read_.Reset(fds[0]);
        stop_write_.Reset(fds[1]);
        try {
            thread_ = SpawnThread([this] { Run(); });
        } catch (const std::system_error& error) {
            failure_ = error.code().message();
        }
    }
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;
    ~SignalRelay()
    {
        if (thread_.joinable()) {
            WriteAll(stop_write_.Get(), "x", 1);
            thread_.join();
        }
    }

    // Why its thread did not start; empty if it did.
    const std::string& Failure() const { return failure_; }

  private:
    void Run()
    {
        for (;;) {
            pollfd fds[2] = {
                {  SignalWakeFd(), POLLIN, 0},
                {stop_read_.Get(), POLLIN, 0},
            };
            if (poll(fds, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            // Once the display is gone SDL must not be woken: it would send
            // its wake-up to the dead display, and Xlib end the process.
            if ((fds[0].revents & POLLIN) != 0 && !X11DisplayGone()) {
                DrainSignalWake();
                SDL_Event wake{};
                wake.type = SDL_USEREVENT;
                sdl::SDL_PushEvent(&wake);
            }
        }
    }

    UniqueFd stop_read_;
    UniqueFd stop_write_;
    std::thread thread_;
    std::string failure_;
};

WindowScreen::WindowScreen(const PlatformOptions& options, const Font& font, bool prompt_in_window)
    : aspect_(options.window.aspect), fullscreen_(options.window.fullscreen),
      prompt_in_window_(prompt_in_window), raster_(font, options.picture.ice),
      crt_shape_(options.picture.crt.value_or(CrtShape::Flat)),
      crt_on_(options.picture.crt.has_value())
{
}

WindowScreen::~WindowScreen()
{
    Shut();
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
    GuardX11Connection(window_);
    // Typed characters arrive as text at the prompt.
    sdl::SDL_StartTextInput();
    relay_ = std::make_unique<SignalRelay>();
    if (!relay_->Failure().empty()) {
        // A limit of threads: the window would not wake for a signal.
        thread_failure_ = relay_->Failure();
        error = "cannot start a thread: " + thread_failure_;
        return false;
    }
    return true;
}

void WindowScreen::Open(const TextScreen& screen)
{
    Show(screen, 0);
}

void WindowScreen::Show(const TextScreen& screen, uint64_t show_us)
{
    if (window_ == nullptr) {
        return;
    }
    Pump();
    Redraw(screen, BlinkVisible(show_us));
}

bool WindowScreen::KeyWaiting(uint32_t)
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

void WindowScreen::Wait(Clock& clock, uint64_t deadline_us, const TextScreen& screen)
{
    if (window_ == nullptr) {
        clock.SleepUntil(deadline_us);
        return;
    }
    Pump();
    Redraw(screen, BlinkVisible(clock.ElapsedUs()));
    // A key ends the wait; the key poll that follows sees it.
    WaitUntil(
        clock, deadline_us, [this] { return key_waiting_ || quit_; },
        [&](int64_t timeout_us) {
            WaitForEvents(clock, static_cast<uint64_t>(timeout_us));
            Pump();
            Redraw(screen, BlinkVisible(clock.ElapsedUs()));
        });
}

std::optional<std::string> WindowScreen::ReadLine(Clock& clock, TextScreen& console)
{
    if (EndRequested()) {
        return std::nullopt;
    }
    // A delay piped in comes from the pipe; otherwise it is typed into the
    // window.
    if (window_ == nullptr || !prompt_in_window_) {
        std::optional<std::string> line = ReadEchoedLine(std::cin, console);
        Show(console, clock.ElapsedUs());
        return line;
    }
    // The window's keys become the bytes a terminal would send, for the one
    // line editor of the prompt.
    LineEditor editor(console);
    std::optional<std::string> line;
    editing_ = true;
    typed_.clear();
    for (bool reading = true; reading;) {
        Pump();
        if (quit_) {
            RequestEnd(EndReason::WindowClosed);
            break;
        }
        switch (editor.Feed(typed_)) {
        case LineEditor::Result::Done:
            line = editor.Line();
            reading = false;
            break;
        case LineEditor::Result::Interrupt:
            RequestEnd(EndReason::Interrupted);
            reading = false;
            break;
        case LineEditor::Result::EndOfInput:
        case LineEditor::Result::TooLong:
            reading = false;
            break;
        case LineEditor::Result::More:
            reading = !EndRequested();
            break;
        }
        Redraw(console, BlinkVisible(clock.ElapsedUs()));
        if (reading) {
            WaitForEvents(clock, kNoLimit);
        }
    }
    editing_ = false;
    typed_.clear();
    // What was typed before the line's end belonged to it.
    key_waiting_ = false;
    Show(console, clock.ElapsedUs());
    return line;
}

bool WindowScreen::Close(const TextScreen&)
{
    Shut();
    return true;
}

void WindowScreen::Shut()
{
    if (closed_) {
        return;
    }
    closed_ = true;
    SDL_Window* window = window_;
    window_ = nullptr;
    relay_.reset();
    if (window == nullptr || ProcessExiting.load()) {
        return;
    }
    // Hidden at once, but not destroyed: SDL 2.26 on X11 may still send its
    // wake-up message to the window from its second connection, and the X
    // error that a destroyed window brings back ends the process (status 1,
    // a message). The window and SDL go with the program's connection to
    // the display, a moment later.
    sdl::SDL_StopTextInput();
    sdl::SDL_HideWindow(window);
}

void WindowScreen::Pump()
{
    SDL_Event event;
    // Stop at the end of a typed line: what follows it is for the key poll.
    while (window_ != nullptr && !(editing_ && typed_.find(kTypedEnter) != std::string::npos) &&
           sdl::SDL_PollEvent(&event) != 0) {
        Handle(event);
    }
    SeeToTheDisplay();
}

// A display gone takes the window with it: nothing talks to it again, and the
// run ends through its normal end. A window destroyed from outside is closed.
void WindowScreen::SeeToTheDisplay()
{
    if (window_ != nullptr && X11DisplayGone()) {
        window_ = nullptr;
        relay_.reset();
        RequestEnd(EndReason::DisplayGone);
    }
    if (X11WindowGone()) {
        quit_ = true;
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
        // UTF-8, as a terminal sends it.
        if (editing_) {
            typed_ += event.text.text;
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
    if (action == KeyAction::ToggleCrt) {
        if (key.repeat == 0) {
            ToggleCrt();
        }
        return;
    }
    if (!editing_) {
        if (action == KeyAction::Key) {
            key_waiting_ = true;
        }
        return;
    }
    // The keys that edit the line come as the bytes a terminal sends for
    // them; the characters come as text events.
    const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
    switch (key.keysym.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        typed_.push_back(kTypedEnter);
        break;
    case SDL_SCANCODE_BACKSPACE:
        typed_.push_back(kTypedBackspace);
        break;
    case SDL_SCANCODE_C:
        if (ctrl) {
            typed_.push_back(kTypedInterrupt);
        }
        break;
    case SDL_SCANCODE_D:
        if (ctrl) {
            typed_.push_back(kTypedEndOfInput);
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

void WindowScreen::ToggleCrt()
{
    crt_on_ = !crt_on_;
    // Made again for the other drawing at the full draw this asks for.
    picture_.reset();
    needs_full_draw_ = true;
}

void WindowScreen::Redraw(const TextScreen& screen, bool blink_visible)
{
    if (window_ == nullptr) {
        return;
    }
    blink_visible_ = blink_visible;
    const bool changed = raster_.Update(screen.video.data(), blink_visible);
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
    // What the window really is, which SDL's surface may exceed: the part
    // beyond it is never seen.
    Size size{surface->w, surface->h};
    if (everything) {
        int width = 0;
        int height = 0;
        if (X11WindowSize(width, height)) {
            window_size_ = {std::min(width, size.width), std::min(height, size.height)};
        } else {
            window_size_ = size;
        }
    }
    if (window_size_.width > 0 && window_size_.height > 0) {
        size = window_size_;
    }
    if (surface != surface_ || !(size == surface_size_) || !picture_) {
        surface_ = surface;
        surface_size_ = size;
        const Size raster{raster_.Width(), raster_.Height()};
        picture_rect_ = Letterbox(PictureSize(raster, aspect_), size);
        picture_ = std::make_unique<FramedPicture>(
            raster, size, picture_rect_, crt_on_ ? std::optional(crt_shape_) : std::nullopt);
        // A surface in the picture's own format is drawn straight into: no
        // copy.
        direct_ = surface->format->format == SDL_PIXELFORMAT_RGB888 && !SDL_MUSTLOCK(surface) &&
                  surface->pitch % 4 == 0;
        everything = true;
    }
    if (!everything && raster_.ChangedFirstRow() >= raster_.ChangedLastRow()) {
        return;
    }
    if (SDL_MUSTLOCK(surface) && sdl::SDL_LockSurface(surface) != 0) {
        return;
    }
    if (everything) {
        sdl::SDL_FillRect(surface, nullptr, sdl::SDL_MapRGB(surface->format, 0, 0, 0));
    }
    RowSpan rows;
    if (direct_) {
        auto* frame = static_cast<uint32_t*>(surface->pixels);
        const auto stride = static_cast<std::size_t>(surface->pitch / 4);
        rows = everything ? picture_->RedrawInto(raster_.Pixels(), frame, stride)
                          : picture_->UpdateInto(raster_.Pixels(), raster_.ChangedFirstRow(),
                                                 raster_.ChangedLastRow(), frame, stride);
    } else {
        if (everything) {
            picture_->Redraw(raster_.Pixels());
            rows = {picture_rect_.y, picture_rect_.y + picture_rect_.height};
        } else {
            picture_->Update(raster_.Pixels(), raster_.ChangedFirstRow(), raster_.ChangedLastRow(),
                             rows.first, rows.last);
        }
        const std::size_t corner = static_cast<std::size_t>(rows.first) * size.width +
                                   static_cast<std::size_t>(picture_rect_.x);
        sdl::SDL_ConvertPixels(
            picture_rect_.width, rows.last - rows.first, SDL_PIXELFORMAT_RGB888,
            picture_->Pixels(raster_.Pixels()) + corner, size.width * 4, surface->format->format,
            static_cast<uint8_t*>(surface->pixels) +
                static_cast<std::ptrdiff_t>(rows.first) * surface->pitch +
                static_cast<std::ptrdiff_t>(picture_rect_.x) * surface->format->BytesPerPixel,
            surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) {
        sdl::SDL_UnlockSurface(surface);
    }
    if (everything) {
        sdl::SDL_UpdateWindowSurface(window_);
    } else {
        const SDL_Rect changed{picture_rect_.x, rows.first, picture_rect_.width,
                               rows.last - rows.first};
        sdl::SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
    }
    needs_full_draw_ = false;
}

// Sleeps until an event comes (a signal's among them), the blink phase
// changes or `limit_us` has passed, whichever is first.
void WindowScreen::WaitForEvents(Clock& clock, uint64_t limit_us)
{
    uint64_t wait_us = limit_us;
    if (raster_.HasBlinkingCells()) {
        const uint64_t now_us = clock.ElapsedUs();
        wait_us = std::min(wait_us, NextBlinkChangeUs(now_us) - now_us);
    }
    // A display that goes away during the wait leaves SDL polling its dead
    // connection until the wait's time is up: no wait is longer than this.
    wait_us = std::min(wait_us, kLongestEventWaitUs);
    // SDL waits in whole milliseconds: the last fraction of one is slept to
    // the microsecond, so that the frames keep the show's pace.
    if (wait_us >= 1000) {
        sdl::SDL_WaitEventTimeout(nullptr, static_cast<int>(wait_us / 1000));
    } else {
        PollWithSignals({}, static_cast<int64_t>(wait_us));
    }
}

std::unique_ptr<Screen> MakeWindowScreen(const PlatformOptions& options, const Font& font,
                                         int& failure_status)
{
    failure_status = 2;
    // A library that is missing is not a display that is: said as such.
    if (std::string missing; !LoadSdl(missing)) {
        std::fprintf(stderr, "textdemo: --window needs the SDL 2 library: %s\n", missing.c_str());
        return nullptr;
    }
    auto screen = std::make_unique<WindowScreen>(options, font, !EntryRedirectedIn());
    std::string error;
    if (!screen->Start(error)) {
        if (!screen->ThreadFailure().empty()) {
            // Not the display's fault: a limit, as one of memory would be.
            std::fprintf(stderr, "textdemo: --window: cannot start a thread: %s\n",
                         screen->ThreadFailure().c_str());
            failure_status = 1;
            return nullptr;
        }
        std::fprintf(stderr,
                     "textdemo: --window needs an X11 or Wayland display: %s (run it in a "
                     "graphical session, or leave out --window)\n",
                     error.c_str());
        return nullptr;
    }
    return screen;
}

} // namespace textdemo
