/* A pad for the Windows program's checks under Wine, plugged in the way a
 * player's pad reaches a Windows game there: through Wine's own device
 * stack. Wine's bus driver (winebus) makes a Windows HID device of every
 * pad that SDL 2 shows it, so this library, preloaded into Wine's
 * processes, waits in each for SDL 2's joystick subsystem to come up (only
 * the bus driver's process ever loads SDL 2; the others it leaves alone)
 * and there attaches one of SDL 2's virtual joysticks with an Xbox 360
 * pad's ids, typed as a game controller. The game then meets it through
 * HID, RawInput and XInput as it would a real pad.
 *
 * The pad follows the one-line file named by ZELVANOR_TEST_PAD (a Unix
 * path): "0" for no pad plugged in, or "1 up down right left x y" with 0 or
 * 1 for each d-pad button and the left stick in -1..1, y downward. "0"
 * pulls the pad out and "1 ..." plugs it in again. Checks replace the file
 * whole (a rename); it is read again only when it changes.
 *
 * As with a real pad, a game hears only of changes: what is held before it
 * has the pad open does not reach it, so checks plug the pad in with
 * nothing held. Wine 8 tells games of a pad before the pad can be opened,
 * so one plugged in while the game runs is found only now and then; one
 * plugged in before the game starts always is, and pulling it out always
 * reaches the game.
 *
 * SDL 2 is reached only through the handle of the copy the bus driver has
 * already loaded, so this library neither links nor loads it itself. */

#define _GNU_SOURCE
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#define XBOX_VENDOR 0x045E
#define XBOX_360_PRODUCT 0x028E

/* The SDL 2 functions used, from the bus driver's copy. */
static struct {
    Uint32 (*was_init)(Uint32);
    void (*lock)(void);
    void (*unlock)(void);
    int (*attach)(const SDL_VirtualJoystickDesc*);
    int (*detach)(int);
    int (*count)(void);
    SDL_JoystickID (*instance_of)(int);
    SDL_Joystick* (*opened)(SDL_JoystickID);
    int (*set_button)(SDL_Joystick*, int, Uint8);
    int (*set_axis)(SDL_Joystick*, int, Sint16);
} sdl;

struct held {
    int up, down, right, left;
    double x, y;
};

static struct {
    int plugged;
    SDL_JoystickID id;
    /* The bus driver opens the pad once told of it, and reads what it
     * holds only from then on: a hold is set only once the pad has been
     * seen open, a poll before. */
    int seen_open, shown;
    struct held held;
    struct timespec changed;
    ino_t file;
} pad;

static void sleep_ms(long ms)
{
    struct timespec pause = {0, ms * 1000000L};
    nanosleep(&pause, NULL);
}

static int find_sdl(void* handle)
{
    void** const slots[] = {(void**)&sdl.was_init,    (void**)&sdl.lock,
                            (void**)&sdl.unlock,      (void**)&sdl.attach,
                            (void**)&sdl.detach,      (void**)&sdl.count,
                            (void**)&sdl.instance_of, (void**)&sdl.opened,
                            (void**)&sdl.set_button,  (void**)&sdl.set_axis};
    const char* const names[] = {"SDL_WasInit",
                                 "SDL_LockJoysticks",
                                 "SDL_UnlockJoysticks",
                                 "SDL_JoystickAttachVirtualEx",
                                 "SDL_JoystickDetachVirtual",
                                 "SDL_NumJoysticks",
                                 "SDL_JoystickGetDeviceInstanceID",
                                 "SDL_JoystickFromInstanceID",
                                 "SDL_JoystickSetVirtualButton",
                                 "SDL_JoystickSetVirtualAxis"};
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i) {
        if ((*slots[i] = dlsym(handle, names[i])) == NULL) {
            return 0;
        }
    }
    return 1;
}

/* Whether this is the bus driver's process, with its SDL 2 joysticks and
 * game controllers up. */
static int bus_ready(void)
{
    const Uint32 wanted = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
    void* const handle = dlopen("libSDL2-2.0.so.0", RTLD_NOLOAD | RTLD_LAZY);
    if (handle == NULL) {
        return 0;
    }
    const int ready = find_sdl(handle) && sdl.was_init(wanted) == wanted;
    dlclose(handle); /* the bus driver's own reference keeps it loaded */
    return ready;
}

static void attach(void)
{
    /* The buttons and axes of a game controller, in SDL's order, so that
     * SDL's mapping for the virtual pad makes each what it says. */
    SDL_VirtualJoystickDesc desc = {0};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.vendor_id = XBOX_VENDOR;
    desc.product_id = XBOX_360_PRODUCT;
    desc.button_mask = (1u << desc.nbuttons) - 1;
    desc.axis_mask = (1u << desc.naxes) - 1;
    desc.name = "Zelvanor test pad";
    sdl.lock();
    const int index = sdl.attach(&desc);
    if (index >= 0) {
        pad.id = sdl.instance_of(index);
        pad.plugged = 1;
        pad.seen_open = 0;
    }
    sdl.unlock();
}

static void detach(void)
{
    sdl.lock();
    for (int index = sdl.count() - 1; index >= 0; --index) {
        if (sdl.instance_of(index) == pad.id) {
            sdl.detach(index);
        }
    }
    sdl.unlock();
    pad.plugged = 0;
}

static Sint16 axis(double value)
{
    return (Sint16)lround(value < 0 ? fmax(value, -1.0) * 32768
                                    : fmin(value, 1.0) * 32767);
}

static void show_held(SDL_Joystick* joystick, const struct held* held)
{
    sdl.set_button(joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, held->up != 0);
    sdl.set_button(joystick, SDL_CONTROLLER_BUTTON_DPAD_DOWN, held->down != 0);
    sdl.set_button(joystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                   held->right != 0);
    sdl.set_button(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, held->left != 0);
    sdl.set_axis(joystick, SDL_CONTROLLER_AXIS_LEFTX, axis(held->x));
    sdl.set_axis(joystick, SDL_CONTROLLER_AXIS_LEFTY, axis(held->y));
}

/* Sets what the pad holds once the bus driver has it open. */
static void show(void)
{
    if (!pad.plugged || pad.shown) {
        return;
    }
    sdl.lock();
    SDL_Joystick* const joystick = sdl.opened(pad.id);
    if (joystick != NULL && pad.seen_open) {
        show_held(joystick, &pad.held);
        pad.shown = 1;
    }
    pad.seen_open = joystick != NULL;
    sdl.unlock();
}

static int unchanged(const struct stat* info)
{
    return info->st_ino == pad.file &&
           info->st_mtim.tv_sec == pad.changed.tv_sec &&
           info->st_mtim.tv_nsec == pad.changed.tv_nsec;
}

static void read_file(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0 || unchanged(&info)) {
        return;
    }
    FILE* const in = fopen(path, "r");
    if (in == NULL) {
        return;
    }
    int plugged = 0;
    struct held held = {0, 0, 0, 0, 0, 0};
    const int read =
        fscanf(in, "%d %d %d %d %d %lf %lf", &plugged, &held.up, &held.down,
               &held.right, &held.left, &held.x, &held.y);
    fclose(in);
    if (read != 1 && read != 7) {
        return; /* caught half written: try again next time */
    }
    if (!plugged && pad.plugged) {
        detach();
    } else if (plugged && !pad.plugged) {
        attach();
    }
    if (plugged && !pad.plugged) {
        return; /* not attached: try again next time */
    }
    pad.file = info.st_ino;
    pad.changed = info.st_mtim;
    pad.held = held;
    pad.shown = 0;
}

static void* follow(void* path)
{
    while (!bus_ready()) {
        sleep_ms(50);
    }
    for (;;) {
        read_file(path);
        show();
        sleep_ms(20);
    }
    return NULL;
}

__attribute__((constructor)) static void start(void)
{
    const char* const named = getenv("ZELVANOR_TEST_PAD");
    char* const path = named != NULL ? strdup(named) : NULL;
    if (path == NULL) {
        return;
    }
    /* Wine's signals are for its own threads: this one takes none. */
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    pthread_t thread;
    if (pthread_create(&thread, NULL, follow, path) == 0) {
        pthread_detach(thread);
    }
    pthread_sigmask(SIG_SETMASK, &saved, NULL);
}
