/* The leanest frame loop the checks compare the game's pace with, run beside
 * it on the same display server: 60 frames a second on absolute deadlines,
 * as the game paces its own (a frame past its deadline is shown at once and
 * the count goes on from there), each frame a small picture sent to the
 * server. The checks count its frames from outside as they count the
 * game's, so a machine too busy for 60 a second slows both alike.
 *
 *   x11 X Y      a 16x16 window of its own at (X, Y) of the screen, left
 *                alone by any window manager; each frame one image put
 *                into it, then a round trip, as SDL shows a frame
 *   wayland      a 16x16 surface on the output's bottom layer, in its
 *                bottom-right corner, so that it takes neither the focus
 *                nor a tile from the game; drawn by the compositor as the
 *                game's window is, from two buffers as the game's is (a
 *                frame with both still read sends nothing), each frame one
 *                attached, damaged and committed
 *   window       the same surface and frames in a 16x16 window of its own
 *                (an xdg-shell toplevel), for a compositor with no layer
 *                shell; where it goes is the compositor's to choose, and
 *                started before the game it leaves the focus to the game's
 *                window, opened after it
 *
 * It ends when its standard input does, or after SECONDS (120 unless given
 * last), whichever comes first.
 *
 * Usage: pace_reference x11 X Y [SECONDS] |
 *        pace_reference wayland|window [SECONDS]
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

enum { side = 16 };
static const int64_t period_ns = (1000000000 + 59) / 60;

static int64_t now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static void sleep_until(int64_t deadline_ns)
{
    struct timespec deadline = {(time_t)(deadline_ns / 1000000000),
                                (long)(deadline_ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, NULL) !=
           0) {
    }
}

/* Whether to go on: standard input still open, and time left. */
static int going_on(int64_t end_ns)
{
    struct pollfd input = {0, POLLIN, 0};
    if (poll(&input, 1, 0) > 0) {
        char byte;
        if (read(0, &byte, 1) <= 0) {
            return 0;
        }
    }
    return now_ns() < end_ns;
}

/* The next deadline, as the game's pacer sets it. */
static int64_t next_deadline(int64_t deadline_ns)
{
    deadline_ns += period_ns;
    const int64_t now = now_ns();
    return deadline_ns < now ? now : deadline_ns;
}

static int fail(const char* why)
{
    fprintf(stderr, "pace_reference: %s\n", why);
    return 1;
}

static int run_x11(int x, int y, int64_t end_ns)
{
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        return fail("no X display");
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, screen);
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), x, y, side, side, 0,
                      CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &attributes);
    XMapWindow(display, window);
    const GC gc = XCreateGC(display, window, 0, NULL);
    char* pixels = calloc(side * side, 4);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen),
                                 (unsigned)DefaultDepth(display, screen),
                                 ZPixmap, 0, pixels, side, side, 32, 0);
    XSync(display, False);
    int64_t deadline = now_ns();
    for (uint32_t frame = 0; going_on(end_ns); ++frame) {
        memset(pixels, (int)(frame & 0xff), side * side * 4);
        XPutImage(display, window, gc, image, 0, 0, 0, 0, side, side);
        XSync(display, False);
        deadline = next_deadline(deadline);
        sleep_until(deadline);
    }
    XCloseDisplay(display);
    return 0;
}

static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct zwlr_layer_shell_v1* layers;
static struct xdg_wm_base* windows;

/* The compositor asks now and then whether we still answer. */
static void on_ping(void* data, struct xdg_wm_base* base, uint32_t serial)
{
    (void)data;
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = {on_ping};

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface,
                                      version < 4 ? version : 4);
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        layers =
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1);
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        windows = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
        xdg_wm_base_add_listener(windows, &wm_base_listener, NULL);
    }
}

static void on_global_remove(void* data, struct wl_registry* registry,
                             uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global,
                                                              on_global_remove};

static int configured;

static void on_configure(void* data, struct zwlr_layer_surface_v1* surface,
                         uint32_t serial, uint32_t width, uint32_t height)
{
    (void)data;
    (void)width;
    (void)height;
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    configured = 1;
}

static void on_closed(void* data, struct zwlr_layer_surface_v1* surface)
{
    (void)data;
    (void)surface;
}

static const struct zwlr_layer_surface_v1_listener layer_listener = {
    on_configure, on_closed};

/* A window's configures come as its toplevel's, then its xdg_surface's,
 * which is acknowledged; the size asked for is no matter: it stays 16x16. */
static void on_window_configure(void* data, struct xdg_surface* surface,
                                uint32_t serial)
{
    (void)data;
    xdg_surface_ack_configure(surface, serial);
    configured = 1;
}

static const struct xdg_surface_listener window_listener = {
    on_window_configure};

static void on_toplevel_configure(void* data, struct xdg_toplevel* toplevel,
                                  int32_t width, int32_t height,
                                  struct wl_array* states)
{
    (void)data;
    (void)toplevel;
    (void)width;
    (void)height;
    (void)states;
}

static void on_toplevel_close(void* data, struct xdg_toplevel* toplevel)
{
    (void)data;
    (void)toplevel;
}

static const struct xdg_toplevel_listener toplevel_listener = {
    on_toplevel_configure, on_toplevel_close};

/* Two buffers, as the game has: a frame with both still read by the
 * compositor sends nothing. */
struct buffer {
    struct wl_buffer* buffer;
    unsigned char* pixels;
    int busy;
};

static void on_release(void* data, struct wl_buffer* buffer)
{
    (void)buffer;
    ((struct buffer*)data)->busy = 0;
}

static const struct wl_buffer_listener buffer_listener = {on_release};

/* Takes in whatever the compositor has sent (configures, releases),
 * without waiting for it. */
static void read_without_waiting(struct wl_display* display)
{
    while (wl_display_prepare_read(display) != 0) {
        wl_display_dispatch_pending(display);
    }
    wl_display_flush(display);
    struct pollfd connection = {wl_display_get_fd(display), POLLIN, 0};
    if (poll(&connection, 1, 0) > 0) {
        wl_display_read_events(display);
    } else {
        wl_display_cancel_read(display);
    }
    wl_display_dispatch_pending(display);
}

/* On the output's bottom layer, or in a window of its own. */
static int run_wayland(int in_window, int64_t end_ns)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        return fail("no Wayland display");
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (compositor == NULL || shm == NULL) {
        return fail("no compositor or shared memory");
    }
    if (in_window ? windows == NULL : layers == NULL) {
        return fail(in_window ? "no xdg shell" : "no layer shell");
    }
    enum { one = side * side * 4 };
    const int fd = memfd_create("pace-reference", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 2 * one) != 0) {
        return fail("no shared memory");
    }
    unsigned char* pixels =
        mmap(NULL, 2 * one, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        return fail("no shared memory");
    }
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, 2 * one);
    struct buffer buffers[2];
    for (int i = 0; i < 2; ++i) {
        buffers[i].buffer = wl_shm_pool_create_buffer(
            pool, i * one, side, side, side * 4, WL_SHM_FORMAT_XRGB8888);
        buffers[i].pixels = pixels + i * one;
        buffers[i].busy = 0;
        wl_buffer_add_listener(buffers[i].buffer, &buffer_listener,
                               &buffers[i]);
    }
    wl_shm_pool_destroy(pool);
    close(fd);

    struct wl_surface* surface = wl_compositor_create_surface(compositor);
    if (in_window) {
        /* 16x16 and no other size, with nothing drawn round it. */
        struct xdg_surface* window =
            xdg_wm_base_get_xdg_surface(windows, surface);
        xdg_surface_add_listener(window, &window_listener, NULL);
        struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(window);
        xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
        xdg_toplevel_set_title(toplevel, "pace_reference");
        xdg_toplevel_set_app_id(toplevel, "pace_reference");
        xdg_toplevel_set_min_size(toplevel, side, side);
        xdg_toplevel_set_max_size(toplevel, side, side);
    } else {
        /* In the output's bottom-right corner, beneath the windows, never
         * taking the keyboard. */
        struct zwlr_layer_surface_v1* layer =
            zwlr_layer_shell_v1_get_layer_surface(
                layers, surface, NULL, ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND,
                "pace_reference");
        zwlr_layer_surface_v1_add_listener(layer, &layer_listener, NULL);
        zwlr_layer_surface_v1_set_size(layer, side, side);
        zwlr_layer_surface_v1_set_anchor(
            layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                       ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_keyboard_interactivity(layer, 0);
    }
    wl_surface_commit(surface);
    while (!configured) {
        if (wl_display_dispatch(display) < 0) {
            return fail("the compositor went away");
        }
    }

    int64_t deadline = now_ns();
    for (uint32_t frame = 0; going_on(end_ns); ++frame) {
        read_without_waiting(display);
        struct buffer* free = !buffers[0].busy   ? &buffers[0]
                              : !buffers[1].busy ? &buffers[1]
                                                 : NULL;
        if (free != NULL) {
            memset(free->pixels, (int)(frame & 0xff), one);
            wl_surface_attach(surface, free->buffer, 0, 0);
            wl_surface_damage_buffer(surface, 0, 0, side, side);
            free->busy = 1;
            wl_surface_commit(surface);
            wl_display_flush(display);
        }
        deadline = next_deadline(deadline);
        sleep_until(deadline);
    }
    wl_display_disconnect(display);
    return 0;
}

int main(int argc, char** argv)
{
    const int x11 = argc >= 4 && strcmp(argv[1], "x11") == 0;
    const int layer = argc >= 2 && strcmp(argv[1], "wayland") == 0;
    const int window = argc >= 2 && strcmp(argv[1], "window") == 0;
    if (!x11 && !layer && !window) {
        return fail("usage: pace_reference x11 X Y [SECONDS] | "
                    "pace_reference wayland|window [SECONDS]");
    }
    const int last = x11 ? 4 : 2;
    const long seconds = argc > last ? strtol(argv[last], NULL, 10) : 120;
    const int64_t end_ns = now_ns() + (int64_t)seconds * 1000000000;
    return x11 ? run_x11(atoi(argv[2]), atoi(argv[3]), end_ns)
               : run_wayland(window, end_ns);
}
