#pragma once

// What the window's X connection can do to the program. Xlib ends the
// process when the connection breaks, and prints and exits at a protocol
// error, from deep inside the library and with every capture unfinished;
// the handlers here note what happened instead, so that the run ends
// through its normal end.

#include <SDL.h>

namespace textdemo {

// Installs the handlers for the display of `window`, when it is an X11 one
// (nothing otherwise). Safe to call more than once.
void GuardX11Connection(SDL_Window* window);

// The connection to the display broke (the server went away, or the
// program's connection was killed): nothing may talk to it again.
bool X11DisplayGone();

// The window was destroyed from outside.
bool X11WindowGone();

// The size the X server gives the window, which is not always what SDL was
// asked for (full screen with no window manager to grant it). False when
// there is no X11 window to ask about.
bool X11WindowSize(int& width, int& height);

} // namespace textdemo
