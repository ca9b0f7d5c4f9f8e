#include "platform/window/keys.h"

namespace textdemo {

KeyAction ClassifyKey(SDL_Scancode scancode, uint16_t modifiers)
{
    const bool alt = (modifiers & KMOD_ALT) != 0;
    if (scancode == SDL_SCANCODE_F11 ||
        (alt && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER))) {
        return KeyAction::ToggleFullScreen;
    }
    if (scancode == SDL_SCANCODE_F10) {
        return KeyAction::ToggleCrt;
    }
    switch (scancode) {
    // The BIOS keeps these to itself: shift states, locks, and the two
    // keys it handles on the spot.
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_PAUSE:
    case SDL_SCANCODE_PRINTSCREEN:
        return KeyAction::None;
    default:
        break;
    }
    // Letters through the keypad's full stop: the keys of a PC keyboard, in
    // the USB usage order that SDL's scan codes follow.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_KP_PERIOD) {
        return KeyAction::Key;
    }
    switch (scancode) {
    case SDL_SCANCODE_NONUSBACKSLASH:
    case SDL_SCANCODE_APPLICATION:
    case SDL_SCANCODE_INTERNATIONAL1:
    case SDL_SCANCODE_INTERNATIONAL2:
    case SDL_SCANCODE_INTERNATIONAL3:
    case SDL_SCANCODE_INTERNATIONAL4:
    case SDL_SCANCODE_INTERNATIONAL5:
        return KeyAction::Key;
    default:
        // Shift, Ctrl, Alt, AltGr, Super, and keys a PC keyboard lacks.
        return KeyAction::None;
    }
}

} // namespace textdemo
