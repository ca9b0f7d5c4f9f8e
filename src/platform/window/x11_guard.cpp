#include "platform/window/x11_guard.h"

#include <atomic>

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "platform/sdl/sdl.h"
#include "platform/shared_library.h"

namespace textdemo {

namespace {

std::atomic<bool> DisplayGone{false};
std::atomic<bool> WindowGone{false};
// The window's X id, and the handler that was there before ours (SDL's,
// which hands on to Xlib's own).
std::atomic<unsigned long> GuardedWindow{0};
XErrorHandler PreviousErrorHandler = nullptr;
Display* GuardedDisplay = nullptr;
decltype(&XGetWindowAttributes) GetWindowAttributes = nullptr;

int OnIoError(Display*)
{
    DisplayGone.store(true);
    return 0;
}

// Called where Xlib would exit: returning lets the program end on its own.
// Nothing here may call SDL, whose next request on its other connection to
// the dead display would end the process after all.
void OnIoErrorExit(Display*, void*)
{
    DisplayGone.store(true);
}

int OnError(Display* display, XErrorEvent* error)
{
    const unsigned long window = GuardedWindow.load();
    if (window != 0 && (error->resourceid == window || error->error_code == BadWindow)) {
        // The window was destroyed under the program: every request on it
        // fails from now on, and the show takes it as closed.
        WindowGone.store(true);
        return 0;
    }
    return PreviousErrorHandler != nullptr ? PreviousErrorHandler(display, error) : 0;
}

} // namespace

void GuardX11Connection(SDL_Window* window)
{
    if (window == nullptr || GuardedWindow.load() != 0) {
        return;
    }
    // The window's system details are asked of SDL here alone, where Xlib's
    // headers and their macros can do no harm; SDL has opened Xlib already
    // (the program links neither).
    SharedLibrary sdl_library;
    decltype(&SDL_GetWindowWMInfo) get_info = nullptr;
    SDL_SysWMinfo info{};
    SDL_VERSION(&info.version);
    if (!sdl_library.Open({kSdlSoname}) || !sdl_library.Find("SDL_GetWindowWMInfo", get_info) ||
        get_info(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    SharedLibrary xlib;
    decltype(&XSetIOErrorHandler) set_io = nullptr;
    decltype(&XSetIOErrorExitHandler) set_exit = nullptr;
    decltype(&XSetErrorHandler) set_error = nullptr;
    if (!xlib.Open({"libX11.so.6"}) || !xlib.Find("XSetErrorHandler", set_error)) {
        return;
    }
    xlib.Find("XGetWindowAttributes", GetWindowAttributes);
    GuardedDisplay = info.info.x11.display;
    GuardedWindow.store(info.info.x11.window);
    PreviousErrorHandler = set_error(OnError);
    // Without the exit handler (an Xlib before 1.7) Xlib still exits after
    // a broken connection, and its own message says why.
    if (xlib.Find("XSetIOErrorHandler", set_io) && xlib.Find("XSetIOErrorExitHandler", set_exit)) {
        set_io(OnIoError);
        set_exit(info.info.x11.display, OnIoErrorExit, nullptr);
    }
}

bool X11DisplayGone()
{
    return DisplayGone.load();
}

bool X11WindowGone()
{
    return WindowGone.load();
}

bool X11WindowSize(int& width, int& height)
{
    XWindowAttributes attributes{};
    if (GetWindowAttributes == nullptr || GuardedDisplay == nullptr || DisplayGone.load() ||
        WindowGone.load() ||
        GetWindowAttributes(GuardedDisplay, GuardedWindow.load(), &attributes) == 0) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
}

} // namespace textdemo
