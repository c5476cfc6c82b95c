/*
 * Opens and closes SDL gamepads as their added and removed events arrive, keeping the open ones in
 * pads.open, and each frame folds their d-pads and left sticks into one set of arrows. start_pads
 * starts SDL's gamepad subsystem, after which SDL reports the pads already plugged in.
 */
#include "platform/sdl3/sdl3_pads.h"

#include <algorithm>

#include "platform/portable/pad_arrows.h"

void start_pads(sdl3_pads& pads)
{
    pads.started = true;
    // Without pads the game plays on by keyboard.
    SDL_InitSubSystem(SDL_INIT_GAMEPAD);
}

void take_in_pad_event(sdl3_pads& pads, const SDL_Event& event)
{
    if (event.type == SDL_EVENT_GAMEPAD_ADDED) {
        // A pad reported twice (plugged in while SDL starts) opens once.
        if (SDL_GetGamepadFromID(event.gdevice.which) != nullptr) {
            return;
        }
        if (SDL_Gamepad* pad = SDL_OpenGamepad(event.gdevice.which);
            pad != nullptr) {
            pads.open.push_back(pad);
        }
    } else if (event.type == SDL_EVENT_GAMEPAD_REMOVED) {
        SDL_Gamepad* pad = SDL_GetGamepadFromID(event.gdevice.which);
        const auto found = std::find(pads.open.begin(), pads.open.end(), pad);
        // An id whose open failed gives a null pad or one not in the list; then nothing is closed.
        if (pad != nullptr && found != pads.open.end()) {
            pads.open.erase(found);
            SDL_CloseGamepad(pad);
        }
    }
}

arrow_keys read_pads(const sdl3_pads& pads)
{
    arrow_keys arrows;
    for (SDL_Gamepad* pad : pads.open) {
        const auto button = [pad](SDL_GamepadButton which) {
            return SDL_GetGamepadButton(pad, which);
        };
        pad_state state;
        state.up = button(SDL_GAMEPAD_BUTTON_DPAD_UP);
        state.down = button(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
        state.left = button(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
        state.right = button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
        // SDL's signed 16-bit axis readings are turned into the portable stick range before
        // pad_arrows reads them.
        state.stick_x = stick_axis_from_int16(
            SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX));
        state.stick_y = stick_axis_from_int16(
            SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY));
        // Each pad's arrows are merged into the one result with add_arrows.
        add_arrows(arrows, pad_arrows(state));
    }
    return arrows;
}
