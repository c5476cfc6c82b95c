// The Linux backend on SDL 3, for X11 and Wayland alike: the window, its
// events, keys and held pointers, fitting the picture to the window at the
// display's scale, and sleeping between frames. The picture reaches the screen
// through SDL's window surface on X11 (window_surface) and through our own
// shared-memory buffers on Wayland (wayland_surface). Everything else is in the
// portable operations.

#include <SDL3/SDL.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "platform/portable/field_view.h"
#include "platform/portable/frame_pacing.h"
#include "platform/portable/held_arrows.h"
#include "platform/portable/screen.h"
#include "platform/portable/screen_wake.h"
#include "platform/sdl3/sdl3_pads.h"
#include "platform/sdl3/wayland_surface.h"
#include "platform/sdl3/window_icon.h"
#include "platform/sdl3/window_surface.h"
#include "platform/sdl3/x11_display.h"

namespace {

struct sdl3_backend {
    SDL_Window* window = nullptr;
    bool quit = false;
    held_arrows arrows;
    frame_pacer pacer;
    screen_fit fit;
    // Window coordinates per logical pixel: the display's scale on X11,
    // where windows are sized in physical pixels; 1 on Wayland.
    double window_units_per_logical = 1;
    bool repaint = true; // all of the window is to be shown again
    window_surface_output x11;
    wayland_surface_output wl;      // connected on Wayland only
    Display* x11_display = nullptr; // on X11 only
    sdl3_pads pads;
    screen_wake wake;
};

sdl3_backend backend;

[[noreturn]] void fail(const std::string& what, const char* why)
{
    std::fprintf(stderr, "zelvanor: %s: %s\n", what.c_str(), why);
    std::exit(1);
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Arrows are read by physical key, so they sit in the same place on every
// keyboard layout. Other keys map to no key code the game asks about.
key_code key_of(SDL_Scancode scancode)
{
    switch (scancode) {
    case SDL_SCANCODE_UP:
        return key_code::up_arrow;
    case SDL_SCANCODE_DOWN:
        return key_code::down_arrow;
    case SDL_SCANCODE_RIGHT:
        return key_code::right_arrow;
    case SDL_SCANCODE_LEFT:
        return key_code::left_arrow;
    default:
        return key_code{0};
    }
}

// W, A, S and D hold the arrows too, also by physical key: a French keyboard
// steers with Z, Q, S and D, which sit where they do.
key_code letter_of(SDL_Scancode scancode)
{
    switch (scancode) {
    case SDL_SCANCODE_W:
        return key_code::up_arrow;
    case SDL_SCANCODE_S:
        return key_code::down_arrow;
    case SDL_SCANCODE_D:
        return key_code::right_arrow;
    case SDL_SCANCODE_A:
        return key_code::left_arrow;
    default:
        return key_code{0};
    }
}

// F11 and Alt+Enter switch between the window and the whole screen; a key
// held down switches once.
bool toggles_fullscreen(const SDL_KeyboardEvent& key)
{
    return key.type == SDL_EVENT_KEY_DOWN && !key.repeat &&
           (key.scancode == SDL_SCANCODE_F11 ||
            (key.scancode == SDL_SCANCODE_RETURN &&
             (key.mod & SDL_KMOD_ALT) != 0));
}

// The window system gives the window the whole screen, and back its former
// size and place; the field is fitted to whichever it is, as to a tiled
// window.
void toggle_fullscreen()
{
    const bool fullscreen =
        (SDL_GetWindowFlags(backend.window) & SDL_WINDOW_FULLSCREEN) != 0;
    // On an X server with no such window manager the window stays as it is.
    if (!fullscreen && backend.x11_display != nullptr &&
        !x11_window_manager_does_fullscreen(backend.x11_display)) {
        return;
    }
    SDL_SetWindowFullscreen(backend.window, !fullscreen);
    backend.repaint = true;
}

void release_keys()
{
    release_arrows(backend.arrows.keyboard);
    release_arrows(backend.arrows.letters);
}

// The mouse steers as one pointer with an id no finger has.
constexpr std::int64_t MOUSE_POINTER = -1;

double logical(double window_units)
{
    return window_units / backend.window_units_per_logical;
}

// SDL makes a mouse twin of every touch and may make a touch twin of the
// mouse; each physical pointer is taken from its own events alone, or a
// finger would steer twice under two ids.
void take_in_mouse(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (event.button.which != SDL_TOUCH_MOUSEID &&
            event.button.button == SDL_BUTTON_LEFT) {
            press_pointer(backend.arrows.pointer, MOUSE_POINTER,
                          logical(event.button.x), logical(event.button.y));
        }
        break;
    case SDL_EVENT_MOUSE_MOTION:
        if (event.motion.which != SDL_TOUCH_MOUSEID) {
            move_pointer(backend.arrows.pointer, MOUSE_POINTER,
                         logical(event.motion.x), logical(event.motion.y));
        }
        break;
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (event.button.which != SDL_TOUCH_MOUSEID &&
            event.button.button == SDL_BUTTON_LEFT) {
            lift_pointer(backend.arrows.pointer, MOUSE_POINTER);
        }
        break;
    default:
        break;
    }
}

// Fingers come in window-relative fractions of the window's size.
void take_in_finger(const SDL_TouchFingerEvent& finger, Uint32 type)
{
    if (finger.touchID == SDL_MOUSE_TOUCHID) {
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(backend.window, &width, &height);
    const double x = logical(static_cast<double>(finger.x) * width);
    const double y = logical(static_cast<double>(finger.y) * height);
    // SDL's finger ids are unsigned; ours are signed, and the mouse's is -1.
    const auto id = static_cast<std::int64_t>(finger.fingerID & INT64_MAX);
    if (type == SDL_EVENT_FINGER_DOWN) {
        press_pointer(backend.arrows.pointer, id, x, y);
    } else if (type == SDL_EVENT_FINGER_MOTION) {
        move_pointer(backend.arrows.pointer, id, x, y);
    } else {
        lift_pointer(backend.arrows.pointer, id);
    }
}

void take_in(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_EVENT_QUIT:
        backend.quit = true;
        break;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
        // Alt+Enter only switches: Enter is no key of the game's.
        if (toggles_fullscreen(event.key)) {
            toggle_fullscreen();
            break;
        }
        set_arrow(backend.arrows.keyboard, key_of(event.key.scancode),
                  event.type == SDL_EVENT_KEY_DOWN);
        set_arrow(backend.arrows.letters, letter_of(event.key.scancode),
                  event.type == SDL_EVENT_KEY_DOWN);
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        take_in_mouse(event);
        break;
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_MOTION:
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_CANCELED:
        take_in_finger(event.tfinger, event.type);
        break;
    case SDL_EVENT_WILL_ENTER_BACKGROUND:
        release_keys();
        drop_pointer(backend.arrows.pointer);
        break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        // Keys and pointers released while another window has the focus
        // send us nothing; in fullscreen as in a window.
        release_keys();
        drop_pointer(backend.arrows.pointer);
        break;
    case SDL_EVENT_WINDOW_EXPOSED:
        // The window system may have lost what the window showed.
        backend.repaint = true;
        break;
    default:
        take_in_pad_event(backend.pads, event);
        break;
    }
}

// Pads steer the game only while it has the keyboard's focus, as the keys
// do: a pad played in another window's game should not move this one.
void read_pad_arrows()
{
    const bool focused =
        (SDL_GetWindowFlags(backend.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    backend.arrows.pads = focused ? read_pads(backend.pads) : arrow_keys{};
}

// The display stays on while someone plays, a pad player too, whose pad
// the desktop does not count as activity; some minutes without input it
// may sleep again. SDL asks the session's screensaver over D-Bus (or the
// portal, in a sandbox) and otherwise the Wayland compositor's idle
// inhibitor or the X server's screensaver.
void hold_display_while_playing()
{
    if (screen_wake_changed(backend.wake, backend.arrows, monotonic_ns())) {
        if (backend.wake.held) {
            SDL_DisableScreenSaver();
        } else {
            SDL_EnableScreenSaver();
        }
    }
}

// The window's size in physical pixels is whatever the window system and
// the display's scale make it; the field is drawn to fit it, sharp.
void fit_to_window()
{
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(backend.window, &width, &height);
    if (fit_screen(backend.fit, width, height)) {
        backend.repaint = true;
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

// Sizes the window for the display's scale and connects the way the
// picture reaches it, before it is first shown.
void prepare_window(int width, int height)
{
    const SDL_PropertiesID window = SDL_GetWindowProperties(backend.window);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (std::strcmp(driver, "x11") == 0) {
        // X11 windows are sized in physical pixels. SDL reads the desktop's
        // scale where GTK and Qt do: Xft.dpi (144 is 1.5), GNOME's XSETTINGS
        // and GDK_SCALE.
        double scale = SDL_GetWindowDisplayScale(backend.window);
        if (!(scale >= smallest_scale && scale <= largest_scale)) {
            scale = 1;
        }
        backend.window_units_per_logical = scale;
        backend.x11_display = static_cast<Display*>(SDL_GetPointerProperty(
            window, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
        SDL_SetWindowSize(backend.window,
                          static_cast<int>(std::lround(width * scale)),
                          static_cast<int>(std::lround(height * scale)));
        SDL_SetWindowPosition(backend.window, SDL_WINDOWPOS_CENTERED,
                              SDL_WINDOWPOS_CENTERED);
        set_x11_window_class(backend.x11_display,
                             static_cast<Window>(SDL_GetNumberProperty(
                                 window, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0)),
                             SDL_GetHint(SDL_HINT_APP_ID));
        end_game_when_x11_display_is_lost();
    } else {
        // On Wayland windows are sized in logical pixels, and SDL asks the
        // compositor for the exact scale (fractional where it offers
        // wp_fractional_scale_v1) and sizes the surface's pixels by it.
        auto* display = static_cast<wl_display*>(SDL_GetPointerProperty(
            window, SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr));
        auto* surface = static_cast<wl_surface*>(SDL_GetPointerProperty(
            window, SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER, nullptr));
        if (display == nullptr || surface == nullptr) {
            fail("the window could not be opened", SDL_GetError());
        }
        if (!start_wayland_output(backend.wl, display, surface)) {
            fail("the window could not be opened",
                 "the compositor offers no shared-memory buffers");
        }
    }
}

// SDL 3 logs some failures on its own (a lost Wayland connection, for one);
// the game says what went wrong itself, in one line.
void ignore_sdl_log(void*, int, SDL_LogPriority, const char*) {}

} // namespace

void open_window(const std::string& caption, int width, int height)
{
    SDL_SetLogOutputFunction(ignore_sdl_log, nullptr);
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
    // We show our own pixels through X11's shared memory; SDL would
    // otherwise try a renderer first.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A fullscreen game that loses the focus stays where it is, as a window
    // does, rather than minimising itself.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Pads report what they do while another window has the focus, so a
    // button let go there does not seem held when the focus returns; the
    // backend ignores pads while unfocused.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL keeps the display awake from the start unless told otherwise; the
    // game holds it only while someone plays.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    backend.wake.idle_ns = screen_idle_ns(std::getenv(SCREEN_IDLE_SETTING));
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        fail("no display could be opened (DISPLAY=" + environment("DISPLAY") +
                 ", WAYLAND_DISPLAY=" + environment("WAYLAND_DISPLAY") + ")",
             SDL_GetError());
    }
    std::atexit(SDL_Quit);

    // A user's choice may still name a driver that shows nothing; a game
    // nobody can see would run for ever.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (std::strcmp(driver, "x11") != 0 &&
                              std::strcmp(driver, "wayland") != 0)) {
        fail("no display could be opened",
             "SDL chose a video driver that shows nothing here");
    }

    // Neither OpenGL nor Vulkan: on Wayland SDL then loads no EGL or Mesa,
    // and the picture goes through our own shared-memory buffers.
    backend.window = SDL_CreateWindow(caption.c_str(), width, height,
                                      SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE |
                                          SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (backend.window == nullptr) {
        fail("the window could not be opened", SDL_GetError());
    }
    backend.fit.field_width = width;
    backend.fit.field_height = height;
    prepare_window(width, height);
    set_window_icon(backend.window);
    SDL_ShowWindow(backend.window);
    fit_to_window();
}

void process_events()
{
    SDL_PumpEvents();
    if (const int error = wayland_connection_error(backend.wl); error != 0) {
        fail("the connection to the display was lost", std::strerror(error));
    }
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENT_FIRST,
                          SDL_EVENT_LAST) > 0) {
        take_in(event);
    }
    read_pad_arrows();
    hold_display_while_playing();
    fit_to_window();
}

bool quit_requested() { return backend.quit; }

bool key_down(key_code key) { return arrow_held(backend.arrows, key); }

void refresh_screen(unsigned int frames_per_second)
{
    // The next frame is due a period after this picture is sent, not after
    // the server has taken it in: the first picture keeps it busy a while.
    const std::int64_t deadline =
        next_frame_deadline(backend.pacer, monotonic_ns(), frames_per_second);
    canvas& screen = screen_canvas();
    const screen_fit& fit = backend.fit;
    if (backend.wl.display != nullptr) {
        if (!show_on_wayland_surface(backend.wl, fit.window_width,
                                     fit.window_height, fit.view, screen,
                                     backend.repaint)) {
            fail("the picture could not be shown", std::strerror(errno));
        }
    } else {
        show_on_window_surface(backend.x11, backend.window, fit.view, screen,
                               backend.repaint);
    }
    backend.repaint = false;
    // Looking for pads takes a few milliseconds. It is done in the sleep of
    // the first frame with half a period still to go, so that no picture
    // waits for it: the server may take longer than a period to take in the
    // first picture. A machine too busy ever to leave that room looks for
    // them after a second's frames all the same.
    if (!backend.pads.started) {
        const bool room =
            deadline - monotonic_ns() > frame_period_ns(frames_per_second) / 2;
        if (room || ++backend.pads.frames_without_room >= 60) {
            start_pads(backend.pads);
        }
    }
    sleep_until(deadline);
}
