/*
 * Passes pairs of scancode and modifier mask to ClassifyKey and compares the action it picks.
 * Ordinary keys give Key; modifiers, locks, the volume key and an unknown scancode give None; F10,
 * F11 and Alt with Enter give the window's own toggles. Only plain values go in, so no window,
 * event queue or keyboard state is needed.
 */
#include "platform/window/keys.h"

#include <gtest/gtest.h>

namespace textdemo {
namespace {

TEST(WindowKeys, OnlyKeysThePcBuffersEndTheShow)
{
    struct Case {
        const char* name;
        SDL_Scancode scancode;
        // SDL's modifier bits at the moment of the press. A modifier's own press carries its own
        // bit: Left Shift and Shift+A both have KMOD_LSHIFT, so the scancode has to tell None from
        // Key.
        uint16_t modifiers;
        KeyAction action;
    };
    // Enter shows that order matters: with mask 0 it is Key, but with KMOD_LALT or KMOD_RALT it is
    // ToggleFullScreen, so the Alt test must come before Enter is taken as an ordinary key. Shift
    // has no such effect: Shift+A stays Key and Shift+F10 still toggles the tube.
    const Case cases[] = {
        {               "A",              SDL_SCANCODE_A,           0,              KeyAction::Key},
        {               "0",              SDL_SCANCODE_0,           0,              KeyAction::Key},
        {           "Space",          SDL_SCANCODE_SPACE,           0,              KeyAction::Key},
        {           "Enter",         SDL_SCANCODE_RETURN,           0,              KeyAction::Key},
        {             "Esc",         SDL_SCANCODE_ESCAPE,           0,              KeyAction::Key},
        {              "F1",             SDL_SCANCODE_F1,           0,              KeyAction::Key},
        {             "F12",            SDL_SCANCODE_F12,           0,              KeyAction::Key},
        {      "Left arrow",           SDL_SCANCODE_LEFT,           0,              KeyAction::Key},
        {        "Keypad 5",           SDL_SCANCODE_KP_5,           0,              KeyAction::Key},
        {       "Keypad ./",      SDL_SCANCODE_KP_PERIOD,           0,              KeyAction::Key},
        {       "ISO < key", SDL_SCANCODE_NONUSBACKSLASH,           0,              KeyAction::Key},
        {         "Shift+A",              SDL_SCANCODE_A, KMOD_LSHIFT,              KeyAction::Key},
        {          "Ctrl+C",              SDL_SCANCODE_C,  KMOD_LCTRL,              KeyAction::Key},
        {      "Left Shift",         SDL_SCANCODE_LSHIFT, KMOD_LSHIFT,             KeyAction::None},
        {     "Right Shift",         SDL_SCANCODE_RSHIFT, KMOD_RSHIFT,             KeyAction::None},
        {            "Ctrl",          SDL_SCANCODE_LCTRL,  KMOD_LCTRL,             KeyAction::None},
        {             "Alt",           SDL_SCANCODE_LALT,   KMOD_LALT,             KeyAction::None},
        {           "AltGr",           SDL_SCANCODE_RALT,   KMOD_RALT,             KeyAction::None},
        {      "AltGr mode",           SDL_SCANCODE_MODE,   KMOD_MODE,             KeyAction::None},
        {           "Super",           SDL_SCANCODE_LGUI,   KMOD_LGUI,             KeyAction::None},
        {       "Caps Lock",       SDL_SCANCODE_CAPSLOCK,           0,             KeyAction::None},
        {        "Num Lock",   SDL_SCANCODE_NUMLOCKCLEAR,           0,             KeyAction::None},
        {     "Scroll Lock",     SDL_SCANCODE_SCROLLLOCK,           0,             KeyAction::None},
        {         "Unknown",        SDL_SCANCODE_UNKNOWN,           0,             KeyAction::None},
        {       "Volume up",       SDL_SCANCODE_VOLUMEUP,           0,             KeyAction::None},
        {             "F11",            SDL_SCANCODE_F11,           0, KeyAction::ToggleFullScreen},
        {       "Alt+Enter",         SDL_SCANCODE_RETURN,   KMOD_LALT, KeyAction::ToggleFullScreen},
        {     "AltGr+Enter",         SDL_SCANCODE_RETURN,   KMOD_RALT, KeyAction::ToggleFullScreen},
        {             "F10",            SDL_SCANCODE_F10,           0,        KeyAction::ToggleCrt},
        {       "Shift+F10",            SDL_SCANCODE_F10, KMOD_LSHIFT,        KeyAction::ToggleCrt},
        {"Alt+keypad Enter",       SDL_SCANCODE_KP_ENTER,   KMOD_LALT, KeyAction::ToggleFullScreen},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, since the two actions compared would not tell which key was
        // pressed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassifyKey(c.scancode, c.modifiers), c.action);
    }
}

} // namespace
} // namespace textdemo
