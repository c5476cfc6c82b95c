/* A pointer for the Wayland checks: the headless compositor has none of its
 * own. Makes a virtual pointer on the compositor's default seat and plays
 * what it reads on standard input, one command a line:
 *
 *   move X Y   the pointer to (X, Y) of the outputs' layout, in logical
 *              pixels, of a layout WIDTH x HEIGHT as given on the command line
 *   down       the left button pressed
 *   up         the left button released
 *
 * answering each with "ok" once the compositor has taken it in. The pointer
 * goes away at the end of the input.
 *
 * Usage: virtual_pointer WIDTH HEIGHT
 */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct zwlr_virtual_pointer_manager_v1* manager;

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) ==
        0) {
        manager = wl_registry_bind(
            registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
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

static uint32_t now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static int fail(const char* why)
{
    fprintf(stderr, "virtual_pointer: %s\n", why);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        return fail("usage: virtual_pointer WIDTH HEIGHT");
    }
    const long width = strtol(argv[1], NULL, 10);
    const long height = strtol(argv[2], NULL, 10);
    if (width <= 0 || height <= 0) {
        return fail("the layout's size must be positive");
    }

    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        return fail("no Wayland display");
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (manager == NULL) {
        return fail("the compositor offers no virtual pointers");
    }
    struct zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, NULL);

    char line[128];
    while (fgets(line, sizeof line, stdin) != NULL) {
        long x = 0;
        long y = 0;
        if (sscanf(line, "move %ld %ld", &x, &y) == 2) {
            if (x < 0 || y < 0 || x > width || y > height) {
                return fail("a move outside the layout");
            }
            zwlr_virtual_pointer_v1_motion_absolute(
                pointer, now_ms(), (uint32_t)x, (uint32_t)y, (uint32_t)width,
                (uint32_t)height);
        } else if (strcmp(line, "down\n") == 0 || strcmp(line, "up\n") == 0) {
            zwlr_virtual_pointer_v1_button(
                pointer, now_ms(), BTN_LEFT,
                line[0] == 'd' ? WL_POINTER_BUTTON_STATE_PRESSED
                               : WL_POINTER_BUTTON_STATE_RELEASED);
        } else {
            return fail("unknown command");
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_roundtrip(display) < 0) {
            return fail("the compositor went away");
        }
        puts("ok");
        fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
