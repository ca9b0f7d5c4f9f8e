#include "platform/sdl/sdl.h"

#include <mutex>

#include <dlfcn.h>

namespace textdemo {

namespace sdl {
#define TEXTDEMO_SDL_POINTER(name) decltype(&::name) name = nullptr;
TEXTDEMO_SDL_FUNCTIONS(TEXTDEMO_SDL_POINTER)
#undef TEXTDEMO_SDL_POINTER
} // namespace sdl

namespace {


std::once_flag loading;
std::string failure;

// The handle stays open for the life of the process: SDL's own threads
// (the sound card's callback) may outlive any one owner.
bool Load()
{
    void* handle = dlopen(kSdlSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        failure = error != nullptr ? error : "cannot open " + std::string(kSdlSoname);
        return false;
    }
#define TEXTDEMO_SDL_FIND(name)                                                                    \
    sdl::name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                         \
    if (sdl::name == nullptr) {                                                                    \
        failure = std::string(kSdlSoname) + " has no " #name " (SDL 2.0.18 or later is needed)";      \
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
