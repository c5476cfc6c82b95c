// A pad for the player checks on Linux, where no real one can be plugged
// in: preloaded into the game, it attaches one of SDL's virtual game
// controllers and sets its d-pad and left stick from a small file the check
// writes (the path in ZELVANOR_TEST_PAD), so the game meets it through
// SDL's GameController mapping as it would a real pad.
//
// The file holds one line: "0" for no pad plugged in, or "1 up down right
// left x y" with 0 or 1 for each d-pad button and the stick in -1..1, y
// downward. Checks replace it whole (a rename), and it is read again only
// when it changes. It is applied at the head of each SDL_PumpEvents, which
// this library wraps, so the game sees it within a frame.

#include <SDL.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

struct virtual_pad {
    bool plugged = false;
    SDL_Joystick* joystick = nullptr; // our own handle, to set its state
    timespec changed{};
    ino_t file = 0;
};

virtual_pad pad;

bool attach()
{
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Zelvanor test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        return false;
    }
    pad.joystick = SDL_JoystickOpen(index);
    pad.plugged = pad.joystick != nullptr;
    return pad.plugged;
}

void detach()
{
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad.joystick);
    SDL_JoystickClose(pad.joystick);
    pad.joystick = nullptr;
    pad.plugged = false;
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (SDL_JoystickIsVirtual(index) &&
            SDL_JoystickGetDeviceInstanceID(index) == id) {
            SDL_JoystickDetachVirtual(index);
        }
    }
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
    SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_DPAD_UP,
                                 static_cast<Uint8>(up));
    SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                                 static_cast<Uint8>(down));
    SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                                 static_cast<Uint8>(right));
    SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
                                 static_cast<Uint8>(left));
    SDL_JoystickSetVirtualAxis(pad.joystick, SDL_CONTROLLER_AXIS_LEFTX,
                               axis(x));
    SDL_JoystickSetVirtualAxis(pad.joystick, SDL_CONTROLLER_AXIS_LEFTY,
                               axis(y));
}

} // namespace

extern "C" void SDL_PumpEvents(void)
{
    static const auto next =
        reinterpret_cast<void (*)(void)>(dlsym(RTLD_NEXT, "SDL_PumpEvents"));
    static const char* path = std::getenv("ZELVANOR_TEST_PAD");
    if (path != nullptr && SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) {
        apply(path);
    }
    next();
}
