/*
 * Shows the canvas on a Wayland surface through two shared-memory buffers and a private event
 * queue. start_wayland_output must run first to bind wl_shm. Each show then dispatches pending
 * buffer releases, remakes the buffers when the size changes, adds the canvas's changed rectangles
 * to every buffer, and repaints the first buffer the compositor has released, whole or by its own
 * stale list. wayland_connection_error reports the display's error once connected.
 */
#include "platform/sdl3/linux/wayland_surface.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <climits>
#include <cstring>

namespace {

// Binds the first wl_shm the registry announces, at version 1; later ones and other interfaces are
// ignored.
void on_global(void* data, wl_registry* registry, std::uint32_t name,
               const char* interface, std::uint32_t)
{
    auto& output = *static_cast<wayland_surface_output*>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0 &&
        output.shm == nullptr) {
        output.shm = static_cast<wl_shm*>(
            wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener{on_global, on_global_remove};

// The compositor is done reading this buffer, so it may be drawn into again.
void on_release(void* data, wl_buffer*)
{
    static_cast<shm_buffer*>(data)->busy = false;
}

const wl_buffer_listener buffer_listener{on_release};

void drop_buffers(wayland_surface_output& output)
{
    // The compositor keeps its own mapping of any buffer it still shows.
    for (shm_buffer& buffer : output.buffers) {
        if (buffer.buffer != nullptr) {
            wl_buffer_destroy(buffer.buffer);
        }
        // Each slot is reset after its wl_buffer is destroyed, so a second drop finds nothing left
        // to destroy.
        buffer = shm_buffer{};
    }
    if (output.memory != nullptr) {
        munmap(output.memory, output.memory_size);
    }
    output.memory = nullptr;
    output.memory_size = 0;
    output.width = 0;
    output.height = 0;
}

// Two buffers in one pool: the game draws into one while the compositor
// still reads the other.
bool make_buffers(wayland_surface_output& output, int width, int height)
{
    drop_buffers(output);
    const auto stride = static_cast<std::size_t>(width) * 4;
    const std::size_t one = stride * static_cast<std::size_t>(height);
    const std::size_t size = one * output.buffers.size();
    // The size is computed in size_t and must fit wl_shm's int32 pool size: two 1920x1080 buffers
    // at 4 bytes a pixel take 16,588,800 bytes.
    if (width <= 0 || height <= 0 || size > INT32_MAX) {
        return false;
    }
    const int fd = memfd_create("zelvanor-frame", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    void* memory = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool =
        wl_shm_create_pool(output.shm, fd, static_cast<std::int32_t>(size));
    for (std::size_t i = 0; i < output.buffers.size(); ++i) {
        shm_buffer& buffer = output.buffers[i];
        buffer.buffer = wl_shm_pool_create_buffer(
            pool, static_cast<std::int32_t>(i * one), width, height,
            static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
        buffer.pixels = reinterpret_cast<std::uint32_t*>(
            static_cast<char*>(memory) + i * one);
        wl_buffer_add_listener(buffer.buffer, &buffer_listener, &buffer);
    }
    // Neither the pool nor the descriptor is needed once the buffers exist; the buffers and the
    // mapping stay.
    wl_shm_pool_destroy(pool);
    close(fd);
    output.memory = memory;
    output.memory_size = size;
    output.width = width;
    output.height = height;
    return true;
}

// A buffer left behind for this many frames is simply repainted whole.
constexpr std::size_t most_stale = 64;

void note_changes(wayland_surface_output& output, bool whole)
{
    for (shm_buffer& buffer : output.buffers) {
        // A buffer is repainted whole when asked, or when its list would pass most_stale
        // rectangles; a buffer already due whole keeps no list.
        if (whole || buffer.stale.size() + output.changed.size() > most_stale) {
            buffer.whole = true;
            buffer.stale.clear();
        } else if (!buffer.whole) {
            buffer.stale.insert(buffer.stale.end(), output.changed.begin(),
                                output.changed.end());
        }
    }
}

void damage(wl_surface* surface, int left, int top, int width, int height)
{
    // Damage in buffer pixels came with version 4; before it, surface
    // coordinates, whose scale we do not track, so all of it.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface)) >= 4) {
        wl_surface_damage_buffer(surface, left, top, width, height);
    } else {
        wl_surface_damage(surface, 0, 0, INT32_MAX, INT32_MAX);
    }
}

} // namespace

bool start_wayland_output(wayland_surface_output& output, wl_display* display,
                          wl_surface* surface)
{
    output.display = display;
    output.surface = surface;
    // A queue of its own keeps the registry roundtrip and buffer releases apart from SDL's queue;
    // the wrapper makes the registry request land on it.
    output.queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), output.queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry, &registry_listener, &output);
    // One roundtrip delivers the globals, so shm is bound, if offered, before returning.
    wl_display_roundtrip_queue(display, output.queue);
    wl_registry_destroy(registry);
    return output.shm != nullptr;
}

bool show_on_wayland_surface(wayland_surface_output& output, int width,
                             int height, const field_view& view, canvas& screen,
                             bool whole)
{
    // Releases arrive with the events SDL reads for us.
    wl_display_dispatch_queue_pending(output.display, output.queue);
    // Taken every frame, so each rectangle is noted once; note_changes then adds it to every
    // buffer's list.
    take_changed(screen, output.changed);
    if (width != output.width || height != output.height) {
        if (!make_buffers(output, width, height)) {
            return false;
        }
    }
    note_changes(output, whole);

    shm_buffer* free = nullptr;
    for (shm_buffer& buffer : output.buffers) {
        if (!buffer.busy) {
            free = &buffer;
            break;
        }
    }
    // With both buffers still read, the changes wait for the next frame.
    if (free == nullptr || (!free->whole && free->stale.empty())) {
        return true;
    }

    const window_pixels target{free->pixels, width, height, width};
    wl_surface_attach(output.surface, free->buffer, 0, 0);
    if (free->whole) {
        paint_window(target, view, screen);
        damage(output.surface, 0, 0, width, height);
    } else {
        // Rectangles are in canvas coordinates; damage adds the view's offset to place them in the
        // window's buffer.
        paint_places(target, view, screen, free->stale);
        for (const pixel_rect& place : free->stale) {
            damage(output.surface, view.left + place.left, view.top + place.top,
                   place.right - place.left, place.bottom - place.top);
        }
    }
    free->whole = false;
    free->stale.clear();
    // Stays busy until the compositor's release reaches on_release.
    free->busy = true;
    wl_surface_commit(output.surface);
    wl_display_flush(output.display);
    return true;
}

int wayland_connection_error(const wayland_surface_output& output)
{
    // Zero before start_wayland_output has set the display, as on X11.
    return output.display != nullptr ? wl_display_get_error(output.display) : 0;
}
