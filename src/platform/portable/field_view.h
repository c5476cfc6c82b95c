// Where the playfield sits in a window of whatever size the window system
// gives it: scaled uniformly to fit, centred, with bars where the aspects
// differ.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/portable/canvas.h"

// The playfield's place in the window, in physical pixels. The canvas is
// made at this scale, so its size is width x height.
struct field_view {
    double scale = 1;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const field_view&, const field_view&) = default;
};

// Dark, so that a player never takes the bars for the white field.
constexpr std::uint32_t BAR_PIXEL = 0x202020;

// The largest uniform scale at which a field of field_width x field_height
// window pixels fits a window of window_width x window_height physical
// pixels, and the field's place there. A window that exactly holds the field
// at a scale gets exactly that scale (1600x1200 for 800x600 gives 2).
field_view fit_field(int window_width, int window_height, int field_width,
                     int field_height);

// The screen canvas fitted to a window whose size the window system decides.
struct screen_fit {
    int field_width = 0; // in window coordinates
    int field_height = 0;
    int window_width = 0; // in physical pixels
    int window_height = 0;
    field_view view;
};

// The window is now width x height physical pixels. When that is new, fits
// the field to it again, remakes the screen canvas at the new scale and
// returns true: all of the window is then to be shown again.
bool fit_screen(screen_fit& fit, int width, int height);

// A window's picture: 0x00RRGGBB pixels, rows top to bottom, pitch pixels
// apart.
struct window_pixels {
    std::uint32_t* pixels;
    int width;
    int height;
    int pitch;
};

// The whole window: the canvas in its place, bars around it.
void paint_window(window_pixels target, const field_view& view,
                  const canvas& source);

// Copies the given places of the canvas to their place in the window.
void paint_places(window_pixels target, const field_view& view,
                  const canvas& source, const std::vector<pixel_rect>& places);
