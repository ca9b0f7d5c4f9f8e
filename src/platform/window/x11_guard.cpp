#include "platform/window/x11_guard.h"

#include <atomic>

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include "platform/sdl/sdl.h"


namespace textdemo {

namespace {

std::atomic<bool> DisplayGone{false};
std::atomic<bool> WindowGone{false};
// The window's X id, and the handler that was there before ours (SDL's,
// which hands on to Xlib's own).
std::atomic<unsigned long> GuardedWindow{0};
XErrorHandler PreviousErrorHandler = nullptr;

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
    // Both libraries are open already (SDL opened Xlib); the program links
    // neither, and the window's system details are asked of SDL here alone,
    // where Xlib's headers and their macros can do no harm.
    void* sdl_library = dlopen(kSdlSoname, RTLD_NOW | RTLD_NOLOAD);
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    auto get_info = sdl_library == nullptr ? nullptr
                                           : reinterpret_cast<decltype(&SDL_GetWindowWMInfo)>(
                                                 dlsym(sdl_library, "SDL_GetWindowWMInfo"));
    SDL_SysWMinfo info{};
    SDL_VERSION(&info.version);
    const bool x11 = get_info != nullptr && get_info(window, &info) == SDL_TRUE &&
                     info.subsystem == SDL_SYSWM_X11;
    if (sdl_library != nullptr) {
        dlclose(sdl_library);
    }
    if (!x11 || xlib == nullptr) {
        if (xlib != nullptr) {
            dlclose(xlib);
        }
        return;
    }
    using SetIoErrorHandler = decltype(&XSetIOErrorHandler);
    using SetIoErrorExitHandler = decltype(&XSetIOErrorExitHandler);
    using SetErrorHandler = decltype(&XSetErrorHandler);
    auto set_io = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    auto set_exit = reinterpret_cast<SetIoErrorExitHandler>(dlsym(xlib, "XSetIOErrorExitHandler"));
    auto set_error = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"));
    GuardedWindow.store(info.info.x11.window);
    if (set_error != nullptr) {
        PreviousErrorHandler = set_error(OnError);
    }
    // Without the exit handler (an Xlib before 1.7) Xlib still exits after
    // a broken connection, and its own message says why.
    if (set_io != nullptr && set_exit != nullptr) {
        set_io(OnIoError);
        set_exit(info.info.x11.display, OnIoErrorExit, nullptr);
    }
    dlclose(xlib);
}

bool X11DisplayGone()
{
    return DisplayGone.load();
}

bool X11WindowGone()
{
    return WindowGone.load();
}

} // namespace textdemo
