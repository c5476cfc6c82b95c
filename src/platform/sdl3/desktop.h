// What the desktops differ in under SDL: the SDL backend calls these at
// fixed points of the window's life and of every frame, and each system
// answers in files of its own, linked in its program alone (linux/ for X11
// and Wayland, windows/).
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>

#include "platform/portable/field_view.h"

// Ends the game at once with one line on standard error: the display or
// the window cannot be had.
[[noreturn]] void fail(const std::string& what, const char* why);

// Starts SDL's video, with the system's own hints and settings and what
// the system needs beside it (a console to let go of, Ctrl+C); the game
// ends where no display can be opened. The hints the desktops share are
// set before.
void start_desktop_video();

// How the window's size is counted on this desktop.
struct desktop_units {
    // Window coordinates per logical pixel: the display's scale where
    // windows are sized in physical pixels; 1 where they are sized in
    // logical ones and the window system scales.
    double per_logical = 1;
    // Windows are sized in physical pixels, so the window follows a change
    // of the display's scale.
    bool physical = false;
};

// The window, made hidden at width x height window units, is sized for the
// display's scale and connected to the way its picture reaches the screen.
desktop_units prepare_desktop_window(SDL_Window* window, int width, int height);

// Whether asking for fullscreen now would get it: an X server with no
// window manager that does fullscreen leaves the window as it is.
bool desktop_does_fullscreen();

// Once a frame, after SDL's events: a connection to the display that
// failed ends the game.
void check_desktop_connection();

// Sleeps until the deadline, in nanoseconds of monotonic_ns's clock.
void sleep_until(std::int64_t deadline_ns);

// After the window's size is taken in, before the frame is drawn: where
// the window's own pixels can hold the screen canvas, the canvas is drawn
// straight into them, and the picture is kept once.
void place_canvas(SDL_Window* window, const screen_fit& fit, canvas& screen);

// Shows what changed on the canvas since the last call, in a window of
// width x height physical pixels; all of the window when whole is set.
void show_on_desktop(SDL_Window* window, int width, int height,
                     const field_view& view, canvas& screen, bool whole);
