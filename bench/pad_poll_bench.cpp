// What reading pads costs the Linux backend each frame, without a window:
// SDL's pump of its events alone (-1), then with its gamepads
// started and none plugged in (0) or one of SDL's virtual pads (1), and the
// arrows read from them.

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include "platform/sdl3/sdl3_pads.h"

namespace {

// The pads SDL reports, opened as the backend opens them.
void take_in_events(sdl3_pads& pads)
{
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENT_FIRST,
                          SDL_EVENT_LAST) > 0) {
        take_in_pad_event(pads, event);
    }
}

void read_pads_each_frame(benchmark::State& state)
{
    const bool with_a_pad = state.range(0) == 1;
    sdl3_pads pads;
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    if (state.range(0) >= 0) {
        start_pads(pads);
    }
    SDL_JoystickID attached = 0;
    if (with_a_pad) {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        attached = SDL_AttachVirtualJoystick(&desc);
    }
    take_in_events(pads);
    if (pads.open.size() != (with_a_pad ? 1u : 0u)) {
        state.SkipWithError("the virtual pad was not opened");
    }
    for (auto _ : state) {
        take_in_events(pads);
        benchmark::DoNotOptimize(read_pads(pads));
    }
    for (SDL_Gamepad* pad : pads.open) {
        SDL_CloseGamepad(pad);
    }
    if (attached != 0) {
        SDL_DetachVirtualJoystick(attached);
    }
    SDL_Quit();
}
BENCHMARK(read_pads_each_frame)->Arg(-1)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
