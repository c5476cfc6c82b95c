// A held pointer as a floating thumb-stick: a finger, pen or mouse button
// goes down anywhere and the direction from that point to where the pointer
// is now holds arrows, as the sticks of mobile arcade games do. Positions
// are in logical pixels (CSS pixels in a browser, unscaled window units on
// a desktop), so the dead zone feels the same at any display scale.
#pragma once

#include <cstdint>

#include "platform/portable/arrow_keys.h"

// About a fingertip's wobble: within this distance of the down point no
// arrow is held.
constexpr double POINTER_DEAD_ZONE = 12;

struct pointer_stick {
    bool down = false;
    std::int64_t id = 0; // the first pointer down steers until it lifts
    double down_x = 0;
    double down_y = 0;
    arrow_keys arrows;
};

// A pointer went down at (x, y); ignored while another one steers.
void press_pointer(pointer_stick& stick, std::int64_t id, double x, double y);

// The steering pointer is now at (x, y); other pointers are ignored.
void move_pointer(pointer_stick& stick, std::int64_t id, double x, double y);

// The steering pointer lifted: its arrows are released.
void lift_pointer(pointer_stick& stick, std::int64_t id);

// Whatever pointer steers lets go at once: a cancelled touch, the window
// losing the focus, the page hidden or the app sent to the background.
void drop_pointer(pointer_stick& stick);
