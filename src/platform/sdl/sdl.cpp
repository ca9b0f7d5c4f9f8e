/*
 * Defines the SDL function pointers and fills them from the shared library on the first call of
 * LoadSdl. The outcome and the reason for a failure are kept, so later calls repeat them without
 * trying again.
 */
#include "platform/sdl/sdl.h"

#include <mutex>

#include "platform/shared_library.h"

namespace textdemo {

namespace sdl {
#define TEXTDEMO_SDL_POINTER(name) decltype(&::name) name = nullptr;
TEXTDEMO_SDL_FUNCTIONS(TEXTDEMO_SDL_POINTER)
#undef TEXTDEMO_SDL_POINTER
} // namespace sdl

namespace {

std::once_flag loading;
std::string failure;

bool Load()
{
    SharedLibrary library;
    if (!library.Open({kSdlSoname})) {
        failure = library.Error() + " (install Debian's libsdl2-2.0-0 package)";
        return false;
    }
#define TEXTDEMO_SDL_FIND(name)                                                                    \
    if (!library.Find(#name, sdl::name)) {                                                         \
        failure = library.Error() + " (SDL 2.0.18 or later is needed)";                            \
        return false;                                                                              \
    }
    // Expands to one lookup per listed function; the first one missing makes Load return false,
    // with the later pointers still null.
    TEXTDEMO_SDL_FUNCTIONS(TEXTDEMO_SDL_FIND)
#undef TEXTDEMO_SDL_FIND
    return true;
}

} // namespace

bool LoadSdl(std::string& why)
{
    static bool loaded = false;
    // Threads that arrive during the load wait here, so they read loaded and failure only once
    // both are settled.
    std::call_once(loading, [] { loaded = Load(); });
    if (!loaded) {
        why = failure;
    }
    return loaded;
}

} // namespace textdemo
