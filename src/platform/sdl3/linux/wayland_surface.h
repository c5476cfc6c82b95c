// Showing the screen canvas on Wayland: our own shared-memory buffers,
// attached with their damage to the window's wl_surface that SDL made, the
// Wayland counterpart of SDL's window surface on X11. SDL stays the window,
// event and keyboard layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/portable/field_view.h"

struct wl_buffer;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;
struct wl_surface;

// One picture of the window; the compositor reads it until it releases it.
struct shm_buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    bool busy = false;
    bool whole = true;             // all of it is out of date
    std::vector<pixel_rect> stale; // canvas places out of date in it
};

struct wayland_surface_output {
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;
    wl_event_queue* queue = nullptr; // ours, apart from SDL's
    wl_shm* shm = nullptr;
    int width = 0; // of the buffers, in physical pixels
    int height = 0;
    void* memory = nullptr;
    std::size_t memory_size = 0;
    std::array<shm_buffer, 2> buffers;
    std::vector<pixel_rect> changed;
};

// Binds the compositor's shared-memory interface on our own event queue;
// false when the compositor offers none.
bool start_wayland_output(wayland_surface_output& output, wl_display* display,
                          wl_surface* surface);

// Shows what changed on the canvas since the last call, into buffers of
// width x height physical pixels (the window's size times its buffer
// scale); all of the window when whole is set. False when the buffers could
// not be made.
bool show_on_wayland_surface(wayland_surface_output& output, int width,
                             int height, const field_view& view, canvas& screen,
                             bool whole);

// Why the connection to the compositor failed (it went away, say), as an
// errno value; 0 while it works.
int wayland_connection_error(const wayland_surface_output& output);
