// Windows under SDL: the console the program is started with, Ctrl+C, and
// the window sized for its monitor's DPI. The picture reaches the screen
// through SDL's window surface, a GDI bitmap.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cmath>
#include <cstdlib>

#include "platform/portable/frame_pacing.h"
#include "platform/sdl3/desktop.h"
#include "platform/sdl3/window_surface.h"

namespace {

window_surface_output output;

// Runs on a thread of its own, which SDL's event queue takes events from.
BOOL WINAPI on_console_control(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
        return TRUE;
    }
    return FALSE;
}

// A console that Windows made for the game alone, as when it is started
// from Explorer, would stay beside it as an empty black window: let go of,
// it closes. One the player started the game from is shared with the shell
// and kept, so Ctrl+C ends the game and its status reaches the shell. Under
// Wine a program started from a Unix terminal is alone on a console too, but
// that console shows no window of its own.
void let_go_of_a_console_of_its_own()
{
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) {
        return;
    }
    const HWND console = GetConsoleWindow();
    if (console != nullptr && IsWindowVisible(console)) {
        FreeConsole();
    }
}

// Wine's XInput runs a thread of its own that may still run after SDL has
// let go of the DLL as the game ends, and then crash the ending game in
// the DLL's freed code. Kept loaded until the process ends, as Windows
// keeps every DLL at exit anyway, it cannot. Whichever XInput SDL loaded.
void keep_xinput_to_the_end()
{
    for (const wchar_t* name :
         {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"}) {
        HMODULE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module);
    }
}

} // namespace

void start_desktop_video()
{
    let_go_of_a_console_of_its_own();
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        fail("no display could be opened", SDL_GetError());
    }
    SetConsoleCtrlHandler(on_console_control, TRUE);
    // Before SDL ends, which was registered first.
    std::atexit(keep_xinput_to_the_end);
}

// The program is aware of each monitor's DPI (SDL declares it so), and its
// windows are sized in physical pixels: the field is scaled by the DPI of
// the monitor the window opens on, 96 being a scale of 1, and the window
// centred on it at that size.
desktop_units prepare_desktop_window(SDL_Window* window, int width, int height)
{
    double scale = SDL_GetWindowDisplayScale(window);
    if (!(scale > 0)) {
        scale = 1;
    }
    SDL_SetWindowSize(window, static_cast<int>(std::lround(width * scale)),
                      static_cast<int>(std::lround(height * scale)));
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED,
                          SDL_WINDOWPOS_CENTERED);
    return {scale, true};
}

bool desktop_does_fullscreen() { return true; }

void check_desktop_connection() {}

// SDL sleeps on a high-resolution waitable timer: Windows' ordinary sleeps
// round up to its 15.6 ms tick. The deadline is absolute (frame_pacing), so
// a sleep's overshoot is not carried into the next frame.
void sleep_until(std::int64_t deadline_ns)
{
    const std::int64_t wait_ns = deadline_ns - monotonic_ns();
    if (wait_ns > 0) {
        SDL_DelayNS(static_cast<Uint64>(wait_ns));
    }
}

void place_canvas(SDL_Window* window, const screen_fit& fit, canvas& screen)
{
    place_canvas_on_window_surface(window, fit, screen);
}

void show_on_desktop(SDL_Window* window, int, int, const field_view& view,
                     canvas& screen, bool whole)
{
    show_on_window_surface(output, window, view, screen, whole);
}
