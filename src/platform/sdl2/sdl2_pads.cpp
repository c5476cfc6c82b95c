#include "platform/sdl2/sdl2_pads.h"

#include <algorithm>

#include "platform/portable/pad_arrows.h"

void start_pads(sdl2_pads& pads)
{
    pads.started = true;
    // SDL would drop what pads do while another window has the focus, so a
    // button let go there would seem held when the focus returns. It keeps
    // track instead, and the backend ignores pads while unfocused.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Without pads the game plays on by keyboard.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void take_in_pad_event(sdl2_pads& pads, const SDL_Event& event)
{
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
        // A pad reported twice (plugged in while SDL starts) opens once.
        const SDL_JoystickID id =
            SDL_JoystickGetDeviceInstanceID(event.cdevice.which);
        if (SDL_GameControllerFromInstanceID(id) != nullptr) {
            return;
        }
        if (SDL_GameController* pad =
                SDL_GameControllerOpen(event.cdevice.which);
            pad != nullptr) {
            pads.open.push_back(pad);
        }
    } else if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
        SDL_GameController* pad =
            SDL_GameControllerFromInstanceID(event.cdevice.which);
        const auto found = std::find(pads.open.begin(), pads.open.end(), pad);
        if (pad != nullptr && found != pads.open.end()) {
            pads.open.erase(found);
            SDL_GameControllerClose(pad);
        }
    }
}

arrow_keys read_pads(const sdl2_pads& pads)
{
    arrow_keys arrows;
    for (SDL_GameController* pad : pads.open) {
        const auto button = [pad](SDL_GameControllerButton which) {
            return SDL_GameControllerGetButton(pad, which) != 0;
        };
        pad_state state;
        state.up = button(SDL_CONTROLLER_BUTTON_DPAD_UP);
        state.down = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        state.left = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        state.right = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        state.stick_x = stick_axis_from_int16(
            SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX));
        state.stick_y = stick_axis_from_int16(
            SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
        add_arrows(arrows, pad_arrows(state));
    }
    return arrows;
}
