// Game controllers on Linux through SDL's GameController layer: every pad
// SDL knows a mapping for steers with its d-pad and left stick.
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/portable/arrow_keys.h"

struct sdl2_pads {
    bool started = false;
    std::vector<SDL_GameController*> open;
};

// Starts SDL's game controllers; SDL then reports every pad already plugged
// in as added. Done after the first picture, as it reads the devices.
void start_pads(sdl2_pads& pads);

// Opens a pad that was plugged in, closes one that was pulled out; other
// events are ignored.
void take_in_pad_event(sdl2_pads& pads, const SDL_Event& event);

// The arrows every open pad holds, as of the last SDL_PumpEvents.
arrow_keys read_pads(const sdl2_pads& pads);
