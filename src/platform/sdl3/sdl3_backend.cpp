// The desktops' backend on SDL 3, for Linux (X11 and Wayland) and Windows
// alike: the window, its events, keys, held pointers and pads, fitting the
// picture to the window at the display's scale, and the frames' pace. What
// differs between the desktops is behind desktop.h, and everything else is
// in the portable operations.

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/portable/field_view.h"
#include "platform/portable/frame_pacing.h"
#include "platform/portable/held_arrows.h"
#include "platform/portable/screen.h"
#include "platform/portable/screen_wake.h"
#include "platform/sdl3/desktop.h"
#include "platform/sdl3/sdl3_pads.h"

namespace {

struct sdl3_backend {
    SDL_Window* window = nullptr;
    bool quit = false;
    held_arrows arrows;
    frame_pacer pacer;
    screen_fit fit;
    desktop_units units;
    bool repaint = true; // all of the window is to be shown again
    sdl3_pads pads;
    screen_wake wake;
};

sdl3_backend backend;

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
    if (!fullscreen && !desktop_does_fullscreen()) {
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
    return window_units / backend.units.per_logical;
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

// A change of the display's scale, where windows are sized in physical
// pixels, sizes the window for the new scale, as the player saw it before;
// the whole screen stays the whole screen.
void follow_display_scale()
{
    const double scale = SDL_GetWindowDisplayScale(backend.window);
    if (!backend.units.physical || !(scale > 0) ||
        scale == backend.units.per_logical) {
        return;
    }
    backend.units.per_logical = scale;
    if ((SDL_GetWindowFlags(backend.window) &
         (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) == 0) {
        SDL_SetWindowSize(
            backend.window,
            static_cast<int>(std::lround(backend.fit.field_width * scale)),
            static_cast<int>(std::lround(backend.fit.field_height * scale)));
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
    case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
        follow_display_scale();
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
// may sleep again. On Linux SDL asks the session's screensaver over D-Bus
// (or the portal, in a sandbox) and otherwise the Wayland compositor's idle
// inhibitor or the X server's screensaver; on Windows it sets the thread's
// execution state.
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
    place_canvas(backend.window, backend.fit, screen_canvas());
}

// SDL 3 logs some failures on its own (a lost Wayland connection, for one);
// the game says what went wrong itself, in one line.
void ignore_sdl_log(void*, int, SDL_LogPriority, const char*) {}

} // namespace

[[noreturn]] void fail(const std::string& what, const char* why)
{
    std::fprintf(stderr, "zelvanor: %s: %s\n", what.c_str(), why);
    std::exit(1);
}

void open_window(const std::string& caption, int width, int height)
{
    SDL_SetLogOutputFunction(ignore_sdl_log, nullptr);
    // We show our own pixels through the window surface; SDL would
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
    const char* idle_text = std::getenv(SCREEN_IDLE_SETTING);
    const screen_idle_setting idle = read_screen_idle(
        SCREEN_IDLE_SETTING, idle_text != nullptr
                                 ? std::optional<std::string_view>(idle_text)
                                 : std::nullopt);
    if (!idle.complaint.empty()) {
        std::fprintf(stderr, "zelvanor: %s\n", idle.complaint.c_str());
    }
    backend.wake.idle_ns = idle.idle_ns;
    // Registered before the desktop starts, so that what the desktop does
    // as the game ends comes before SDL ends.
    std::atexit(SDL_Quit);
    start_desktop_video();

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
    backend.units = prepare_desktop_window(backend.window, width, height);
    SDL_ShowWindow(backend.window);
    fit_to_window();
}

void process_events()
{
    SDL_PumpEvents();
    check_desktop_connection();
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
    const screen_fit& fit = backend.fit;
    show_on_desktop(backend.window, fit.window_width, fit.window_height,
                    fit.view, screen_canvas(), backend.repaint);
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
