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

// Every SDL 2 has this name; the functions we need tell the versions apart.
inline constexpr const char* kSoname = "libSDL2-2.0.so.0";

std::once_flag loading;
std::string failure;

bool Load()
{
    SharedLibrary library;
    if (!library.Open({kSoname})) {
        failure = library.Error();
        return false;
    }
#define TEXTDEMO_SDL_FIND(name)                                                                    \
    if (!library.Find(#name, sdl::name)) {                                                         \
        failure = library.Error() + " (SDL 2.0.18 or later is needed)";                            \
        return false;                                                                              \
    }
    TEXTDEMO_SDL_FUNCTIONS(TEXTDEMO_SDL_FIND)
#undef TEXTDEMO_SDL_FIND
    return true;
}

} // namespace

bool LoadSdl(std::string& why)
{
    static bool loaded = false;
    std::call_once(loading, [] { loaded = Load(); });
    if (!loaded) {
        why = failure;
    }
    return loaded;
}

} // namespace textdemo
