// What the Linux backend needs to know of an X server beyond SDL.
#pragma once

#include <X11/Xlib.h>

// A server that goes away ends the game at once with one line.
void end_game_when_x11_display_is_lost();

// Whether a window manager runs that makes windows fullscreen when they ask
// (EWMH's _NET_WM_STATE_FULLSCREEN). Without one, a window asking stays as
// it is while SDL takes it to be as large as the screen.
bool x11_window_manager_does_fullscreen(Display* display);

// Names the window's class and instance both by the launcher's id, as
// desktops match a window to its launcher by either (SDL names the instance
// after the program's file).
void set_x11_window_class(Display* display, Window window, const char* id);
