#pragma once

// SDL, opened when a window or the sound card is first wanted rather than
// linked in: with the fifty libraries it needs in turn, it would cost every
// headless run and every capture start-up time and memory for nothing. Its
// functions are called through pointers of their own types, in namespace
// sdl; the linker refuses a direct call.

#include <string>

#include <SDL.h>

// Each function we call.
#define TEXTDEMO_SDL_FUNCTIONS(X)                                                                  \
    X(SDL_CloseAudioDevice)                                                                        \
    X(SDL_ConvertPixels)                                                                           \
    X(SDL_CreateWindow)                                                                            \
    X(SDL_Delay)                                                                                   \
    X(SDL_FillRect)                                                                                \
    X(SDL_GetAudioDeviceStatus)                                                                    \
    X(SDL_GetDesktopDisplayMode)                                                                   \
    X(SDL_GetError)                                                                                \
    X(SDL_GetTicks64)                                                                              \
    X(SDL_GetWindowSurface)                                                                        \
    X(SDL_HideWindow)                                                                              \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_LockSurface)                                                                             \
    X(SDL_MapRGB)                                                                                  \
    X(SDL_OpenAudioDevice)                                                                         \
    X(SDL_PauseAudioDevice)                                                                        \
    X(SDL_PollEvent)                                                                               \
    X(SDL_PushEvent)                                                                               \
    X(SDL_QuitSubSystem)                                                                           \
    X(SDL_SetHint)                                                                                 \
    X(SDL_SetWindowFullscreen)                                                                     \
    X(SDL_SetWindowMinimumSize)                                                                    \
    X(SDL_StartTextInput)                                                                          \
    X(SDL_StopTextInput)                                                                           \
    X(SDL_UnlockSurface)                                                                           \
    X(SDL_UpdateWindowSurface)                                                                     \
    X(SDL_UpdateWindowSurfaceRects)                                                                \
    X(SDL_WaitEventTimeout)

namespace textdemo {

// Every SDL 2 has this name; the functions we need tell the versions apart.
inline constexpr const char* kSdlSoname = "libSDL2-2.0.so.0";

namespace sdl {
#define TEXTDEMO_SDL_POINTER(name) extern decltype(&::name) name;
TEXTDEMO_SDL_FUNCTIONS(TEXTDEMO_SDL_POINTER)
#undef TEXTDEMO_SDL_POINTER
} // namespace sdl

// Opens the library and finds every function, once for the process (safe
// from any thread). False, with the dynamic loader's reason in why, when it
// is missing or too old; then nothing else here may be called.
bool LoadSdl(std::string& why);

} // namespace textdemo
