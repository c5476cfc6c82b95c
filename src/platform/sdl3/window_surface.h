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

// Where the field fills the window surface exactly, in our format, the
// screen canvas is drawn straight into the surface's pixels, and the
// picture is kept once, not twice; otherwise, and whenever SDL has made the
// surface anew, the canvas has pixels of its own again. Called each frame
// after the window's size is taken in, before anything is drawn: the
// canvas is then made afresh, white, all of it to be shown.
void place_canvas_on_window_surface(SDL_Window* window, const screen_fit& fit,
                                    canvas& screen);

// Shows what changed on the canvas since the last call; all of the window
// when its surface is new (resized, or first shown) or when whole is set.
void show_on_window_surface(window_surface_output& output, SDL_Window* window,
                            const field_view& view, canvas& screen, bool whole);
