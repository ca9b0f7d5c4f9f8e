#pragma once

// What a key pressed in the window means to the emulated PC.

#include <cstdint>

#include <SDL.h>

namespace textdemo {

enum class KeyAction : uint8_t {
    // The PC's keyboard buffer never sees it: a modifier or lock key alone,
    // Pause, Print Screen, or a key a PC keyboard does not have.
    None,
    // Puts a character or scan code into the buffer: the key poll sees it.
    Key,
    // Alt+Enter or F11: the window's own, between full screen and a window.
    ToggleFullScreen,
    // F10: the window's own, between the exact picture and the tube's.
    ToggleCrt,
};

KeyAction ClassifyKey(SDL_Scancode scancode, uint16_t modifiers);

} // namespace textdemo
