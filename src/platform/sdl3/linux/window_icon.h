// The window's icon, which X11 desktops show in the title bar, the dock and
// alt-tab (Wayland desktops take it from the launcher the app id names).
#pragma once

#include <SDL3/SDL.h>

void set_window_icon(SDL_Window* window);
