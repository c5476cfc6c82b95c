// The Linux desktops under SDL: X11 and Wayland. On X11 the picture reaches
// the screen through SDL's window surface, on Wayland through our own
// shared-memory buffers.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/sdl3/desktop.h"
#include "platform/sdl3/linux/wayland_surface.h"
#include "platform/sdl3/linux/window_icon.h"
#include "platform/sdl3/linux/x11_display.h"
#include "platform/sdl3/window_surface.h"

namespace {

struct linux_desktop {
    window_surface_output x11;
    wayland_surface_output wl;      // connected on Wayland only
    Display* x11_display = nullptr; // on X11 only
};

linux_desktop desktop;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Native Wayland where the session offers it, X11 otherwise, so that SDL
// tries no display that is not there (a Wayland library asked for a missing
// display prints complaints of its own). A user's choice of SDL's video
// driver wins, by its SDL 3 name or by SDL 2's.
void choose_video_driver()
{
    const bool has_x11 = !environment("DISPLAY").empty();
    const bool has_wayland = !environment("WAYLAND_DISPLAY").empty();
    const std::string chosen = environment("SDL_VIDEODRIVER");
    if (!has_x11 && !has_wayland && chosen.empty() &&
        environment(SDL_HINT_VIDEO_DRIVER).empty()) {
        fail("no display could be opened",
             "neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, !chosen.empty() ? chosen.c_str()
                                       : !has_wayland  ? "x11"
                                       : has_x11       ? "wayland,x11"
                                                       : "wayland");
}

// Scales outside this range are a mistyped setting, not a display.
constexpr double smallest_scale = 0.5;
constexpr double largest_scale = 8;

// X11 windows are sized in physical pixels. SDL reads the desktop's scale
// where GTK and Qt do: Xft.dpi (144 is 1.5), GNOME's XSETTINGS and
// GDK_SCALE.
desktop_units prepare_x11_window(SDL_Window* window, int width, int height)
{
    const SDL_PropertiesID properties = SDL_GetWindowProperties(window);
    double scale = SDL_GetWindowDisplayScale(window);
    if (!(scale >= smallest_scale && scale <= largest_scale)) {
        scale = 1;
    }
    desktop.x11_display = static_cast<Display*>(SDL_GetPointerProperty(
        properties, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    SDL_SetWindowSize(window, static_cast<int>(std::lround(width * scale)),
                      static_cast<int>(std::lround(height * scale)));
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED,
                          SDL_WINDOWPOS_CENTERED);
    set_x11_window_class(desktop.x11_display,
                         static_cast<Window>(SDL_GetNumberProperty(
                             properties, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0)),
                         SDL_GetHint(SDL_HINT_APP_ID));
    end_game_when_x11_display_is_lost();
    return {scale, true};
}

// On Wayland windows are sized in logical pixels, and SDL asks the
// compositor for the exact scale (fractional where it offers
// wp_fractional_scale_v1) and sizes the surface's pixels by it.
desktop_units prepare_wayland_window(SDL_Window* window)
{
    const SDL_PropertiesID properties = SDL_GetWindowProperties(window);
    auto* display = static_cast<wl_display*>(SDL_GetPointerProperty(
        properties, SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr));
    auto* surface = static_cast<wl_surface*>(SDL_GetPointerProperty(
        properties, SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER, nullptr));
    if (display == nullptr || surface == nullptr) {
        fail("the window could not be opened", SDL_GetError());
    }
    if (!start_wayland_output(desktop.wl, display, surface)) {
        fail("the window could not be opened",
             "the compositor offers no shared-memory buffers");
    }
    return {1, false};
}

} // namespace

void start_desktop_video()
{
    choose_video_driver();
    // Desktops match a window to its launcher by this id: the Wayland app
    // id and the X11 window class. A user's own SDL_APP_ID wins.
    SDL_SetHint(SDL_HINT_APP_ID, ZELVANOR_APP_ID);
    // The game reads arrows and never text, so it needs no compose table;
    // parsing the locale's as SDL opens the X input method takes about 8 ms
    // of the wait for the first picture. Not on Wayland: xkbcommon cannot
    // read an empty file and says so on the console.
    if (environment("WAYLAND_DISPLAY").empty()) {
        setenv("XCOMPOSEFILE", "/dev/null", 1);
    }
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        fail("no display could be opened (DISPLAY=" + environment("DISPLAY") +
                 ", WAYLAND_DISPLAY=" + environment("WAYLAND_DISPLAY") + ")",
             SDL_GetError());
    }
    // A user's choice may still name a driver that shows nothing; a game
    // nobody can see would run for ever.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (std::strcmp(driver, "x11") != 0 &&
                              std::strcmp(driver, "wayland") != 0)) {
        fail("no display could be opened",
             "SDL chose a video driver that shows nothing here");
    }
}

desktop_units prepare_desktop_window(SDL_Window* window, int width, int height)
{
    // Wayland desktops take the icon from the launcher the app id names.
    set_window_icon(window);
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
        return prepare_x11_window(window, width, height);
    }
    return prepare_wayland_window(window);
}

bool desktop_does_fullscreen()
{
    return desktop.x11_display == nullptr ||
           x11_window_manager_does_fullscreen(desktop.x11_display);
}

void check_desktop_connection()
{
    if (const int error = wayland_connection_error(desktop.wl); error != 0) {
        fail("the connection to the display was lost", std::strerror(error));
    }
}

// Sleeps on absolute deadlines: relative sleeps add their overshoot to every
// frame, and whole-millisecond ones cannot make 60 Hz.
void sleep_until(std::int64_t deadline_ns)
{
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(deadline_ns / 1'000'000'000);
    deadline.tv_nsec = static_cast<long>(deadline_ns % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline,
                           nullptr) == EINTR) {
    }
}

// On Wayland the canvas keeps its own pixels: the compositor may still be
// reading the buffer shown last.
void place_canvas(SDL_Window* window, const screen_fit& fit, canvas& screen)
{
    if (desktop.wl.display == nullptr) {
        place_canvas_on_window_surface(window, fit, screen);
    }
}

void show_on_desktop(SDL_Window* window, int width, int height,
                     const field_view& view, canvas& screen, bool whole)
{
    if (desktop.wl.display == nullptr) {
        show_on_window_surface(desktop.x11, window, view, screen, whole);
    } else if (!show_on_wayland_surface(desktop.wl, width, height, view, screen,
                                        whole)) {
        fail("the picture could not be shown", std::strerror(errno));
    }
}
