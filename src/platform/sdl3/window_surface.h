// Showing the screen canvas through SDL's window surface: on X11, SDL puts
// its pixels into the window with shared memory, drawing nothing itself.
#pragma once

#include <SDL3/SDL.h>

#include <vector>

#include "platform/portable/field_view.h"

struct window_surface_output {
    SDL_Surface* shown_on = nullptr;
    std::vector<std::uint32_t> staging; // for surfaces not in our format
    std::vector<pixel_rect> changed;
    std::vector<SDL_Rect> rects;
};

// Shows what changed on the canvas since the last call; all of the window
// when its surface is new (resized, or first shown) or when whole is set.
void show_on_window_surface(window_surface_output& output, SDL_Window* window,
                            const field_view& view, canvas& screen, bool whole);
