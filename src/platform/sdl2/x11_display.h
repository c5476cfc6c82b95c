// What the Linux backend needs to know of an X server beyond SDL.
#pragma once

#include <X11/Xlib.h>

// The desktop's display scale, from the Xft.dpi resource that GTK, Qt and
// browsers read (192 is 2, 144 is 1.5); 1 where it is not set.
double x11_display_scale(Display* display);

// A server that goes away ends the game at once with one line.
void end_game_when_x11_display_is_lost();

// Whether a window manager runs that makes windows fullscreen when they ask
// (EWMH's _NET_WM_STATE_FULLSCREEN). Without one, a window asking stays as
// it is while SDL takes it to be as large as the screen.
bool x11_window_manager_does_fullscreen(Display* display);
