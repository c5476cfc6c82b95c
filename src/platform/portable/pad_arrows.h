// A pad steers as the arrow keys do: its d-pad holds the arrows it points
// at, and its left stick holds the arrows of the direction it leans in,
// once it leans past about half its travel. Each backend turns its device's
// raw readings into a pad_state with the helpers below, so every system
// maps pads the same way.
#pragma once

#include <cstdint>

#include "platform/portable/arrow_keys.h"

// A stick at rest often reads a little off centre, and a player resting a
// thumb on it should not steer: only past half its travel does it count.
constexpr double PAD_STICK_DEAD_ZONE = 0.5;

struct pad_state {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    double stick_x = 0; // -1 (left) to 1 (right)
    double stick_y = 0; // -1 (up) to 1 (down)
};

// The d-pad's arrows together with the stick's.
arrow_keys pad_arrows(const pad_state& pad);

// Every pad holds an arrow while any one does.
void add_arrows(arrow_keys& into, const arrow_keys& more);

// A stick axis as SDL's gamepads report it, -32768..32767 with y downward,
// to -1..1 in the same direction.
double stick_axis_from_int16(std::int16_t raw);

// A browser's Gamepad API axis, nominally -1..1 with y downward already,
// kept within range; anything not a number counts as the centre.
double stick_axis_from_web(double raw);
