// A pad for the player checks on Linux, where no real one can be plugged
// in: preloaded into the game, it attaches one of SDL's virtual gamepads
// and sets its d-pad and left stick from a small file the check writes (the
// path in ZELVANOR_TEST_PAD), so the game meets it through SDL's gamepad
// mapping as it would a real pad.
//
// The file holds one line: "0" for no pad plugged in, or "1 up down right
// left x y" with 0 or 1 for each d-pad button and the stick in -1..1, y
// downward. Checks replace it whole (a rename), and it is read again only
// when it changes.
//
// SDL is linked into the game, so this library cannot wrap SDL's own
// functions; it finds the few it calls among those the game
// exports, and applies the file as the game's main thread goes to sleep
// between frames (clock_nanosleep, which it wraps), so the game sees it
// within a frame.

#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

struct virtual_pad {
    bool plugged = false;
    SDL_JoystickID id = 0;
    SDL_Joystick* joystick = nullptr; // our own handle, to set its state
    timespec changed{};
    ino_t file = 0;
};

virtual_pad pad;

// The game's own SDL functions, as it exports them.
template <typename Function> Function* sdl(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_DEFAULT, name));
}

bool attach()
{
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "Zelvanor test pad";
    pad.id = sdl<decltype(SDL_AttachVirtualJoystick)>(
        "SDL_AttachVirtualJoystick")(&desc);
    if (pad.id == 0) {
        return false;
    }
    pad.joystick = sdl<decltype(SDL_OpenJoystick)>("SDL_OpenJoystick")(pad.id);
    pad.plugged = pad.joystick != nullptr;
    return pad.plugged;
}

void detach()
{
    sdl<decltype(SDL_CloseJoystick)>("SDL_CloseJoystick")(pad.joystick);
    sdl<decltype(SDL_DetachVirtualJoystick)>("SDL_DetachVirtualJoystick")(
        pad.id);
    pad.joystick = nullptr;
    pad.plugged = false;
}

Sint16 axis(double value)
{
    return static_cast<Sint16>(
        std::lround(value < 0 ? std::fmax(value, -1.0) * 32768
                              : std::fmin(value, 1.0) * 32767));
}

void apply(const char* path)
{
    struct stat info {};
    if (stat(path, &info) != 0) {
        return;
    }
    if (info.st_ino == pad.file && info.st_mtim.tv_sec == pad.changed.tv_sec &&
        info.st_mtim.tv_nsec == pad.changed.tv_nsec) {
        return;
    }
    std::FILE* in = std::fopen(path, "r");
    if (in == nullptr) {
        return;
    }
    int plugged = 0, up = 0, down = 0, right = 0, left = 0;
    double x = 0, y = 0;
    const int read = std::fscanf(in, "%d %d %d %d %d %lf %lf", &plugged, &up,
                                 &down, &right, &left, &x, &y);
    std::fclose(in);
    if (read != 1 && read != 7) {
        return; // caught half written: try again next frame
    }
    pad.file = info.st_ino;
    pad.changed = info.st_mtim;
    if (!plugged) {
        if (pad.plugged) {
            detach();
        }
        return;
    }
    if (!pad.plugged && !attach()) {
        return;
    }
    auto* const button = sdl<decltype(SDL_SetJoystickVirtualButton)>(
        "SDL_SetJoystickVirtualButton");
    auto* const set_axis =
        sdl<decltype(SDL_SetJoystickVirtualAxis)>("SDL_SetJoystickVirtualAxis");
    button(pad.joystick, SDL_GAMEPAD_BUTTON_DPAD_UP, up != 0);
    button(pad.joystick, SDL_GAMEPAD_BUTTON_DPAD_DOWN, down != 0);
    button(pad.joystick, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, right != 0);
    button(pad.joystick, SDL_GAMEPAD_BUTTON_DPAD_LEFT, left != 0);
    set_axis(pad.joystick, SDL_GAMEPAD_AXIS_LEFTX, axis(x));
    set_axis(pad.joystick, SDL_GAMEPAD_AXIS_LEFTY, axis(y));
}

// The thread that loaded us: the game's main one.
const pthread_t main_thread = pthread_self();

} // namespace

extern "C" int clock_nanosleep(clockid_t clock, int flags,
                               const timespec* request, timespec* remain)
{
    // By version: the frame benchmark's probe, preloaded first, wraps dlsym.
    static const auto next =
        reinterpret_cast<int (*)(clockid_t, int, const timespec*, timespec*)>(
            dlvsym(RTLD_NEXT, "clock_nanosleep", "GLIBC_2.17"));
    static const char* path = std::getenv("ZELVANOR_TEST_PAD");
    static auto* const was_init = sdl<decltype(SDL_WasInit)>("SDL_WasInit");
    if (path != nullptr && was_init != nullptr &&
        pthread_equal(pthread_self(), main_thread) != 0 &&
        was_init(SDL_INIT_GAMEPAD) != 0) {
        apply(path);
    }
    return next(clock, flags, request, remain);
}
