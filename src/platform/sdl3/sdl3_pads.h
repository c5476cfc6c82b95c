// Game controllers on Linux and Windows through SDL's gamepad layer: every
// pad SDL knows a mapping for steers with its d-pad and left stick.
#pragma once

#include <SDL3/SDL.h>

#include <vector>

#include "platform/portable/arrow_keys.h"

struct sdl3_pads {
    bool started = false;
    // Frames shown while waiting for one with room to start them in.
    int frames_without_room = 0;
    std::vector<SDL_Gamepad*> open;
};

// Starts SDL's gamepads; SDL then reports every pad already plugged in as
// added.
void start_pads(sdl3_pads& pads);

// Opens a pad that was plugged in, closes one that was pulled out; other
// events are ignored.
void take_in_pad_event(sdl3_pads& pads, const SDL_Event& event);

// The arrows every open pad holds, as of the last SDL_PumpEvents.
arrow_keys read_pads(const sdl3_pads& pads);
