#include "platform/sdl3/linux/x11_display.h"

#include <SDL3/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace {

// Xlib as SDL loaded it for its X11 driver: the game links none of its own,
// so that on Wayland no Xlib is loaded, nor libxcb and theirs beside it.
// Called on X11 alone, once SDL's video has started there.
struct xlib_functions {
    decltype(&XAllocClassHint) alloc_class_hint = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XGetWindowProperty) get_window_property = nullptr;
    decltype(&XInternAtom) intern_atom = nullptr;
    decltype(&XSetClassHint) set_class_hint = nullptr;
    decltype(&XSetIOErrorHandler) set_io_error_handler = nullptr;
};

template <typename Function>
void load(SDL_SharedObject* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(SDL_LoadFunction(library, name));
}

const xlib_functions& xlib()
{
    static const xlib_functions loaded = [] {
        xlib_functions found;
        SDL_SharedObject* library = SDL_LoadObject("libX11.so.6");
        if (library != nullptr) {
            load(library, "XAllocClassHint", found.alloc_class_hint);
            load(library, "XFree", found.free);
            load(library, "XGetWindowProperty", found.get_window_property);
            load(library, "XInternAtom", found.intern_atom);
            load(library, "XSetClassHint", found.set_class_hint);
            load(library, "XSetIOErrorHandler", found.set_io_error_handler);
        }
        return found;
    }();
    return loaded;
}

bool has_property_functions()
{
    return xlib().get_window_property != nullptr &&
           xlib().intern_atom != nullptr && xlib().free != nullptr;
}

// Xlib would call this and then end the process itself, after SDL's handler
// has tried to carry on and tripped over the dead connection.
int on_display_lost(Display*)
{
    const char message[] = "zelvanor: the connection to the display was lost\n";
    if (write(STDERR_FILENO, message, sizeof message - 1) < 0) {
        // Nothing more can be said.
    }
    _exit(1);
}

// The 32-bit items of a property of the root window: atoms or windows.
template <typename Found>
bool any_root_item(Display* display, const char* name, Atom type, Found found)
{
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (xlib().get_window_property(
            display, DefaultRootWindow(display),
            xlib().intern_atom(display, name, False), 0, 4096, False, type,
            &actual_type, &actual_format, &count, &after, &data) != Success) {
        return false;
    }
    bool any = false;
    if (data != nullptr && actual_type == type && actual_format == 32) {
        // Xlib gives 32-bit items as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count && !any; ++i) {
            any = found(items[i]);
        }
    }
    if (data != nullptr) {
        xlib().free(data);
    }
    return any;
}

} // namespace

void end_game_when_x11_display_is_lost()
{
    if (xlib().set_io_error_handler != nullptr) {
        xlib().set_io_error_handler(on_display_lost);
    }
}

bool x11_window_manager_does_fullscreen(Display* display)
{
    if (!has_property_functions()) {
        return false;
    }
    const Atom fullscreen =
        xlib().intern_atom(display, "_NET_WM_STATE_FULLSCREEN", False);
    return any_root_item(display, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW,
                         [](unsigned long window) { return window != None; }) &&
           any_root_item(
               display, "_NET_SUPPORTED", XA_ATOM,
               [fullscreen](unsigned long atom) { return atom == fullscreen; });
}

void set_x11_window_class(Display* display, Window window, const char* id)
{
    if (xlib().alloc_class_hint == nullptr ||
        xlib().set_class_hint == nullptr || xlib().free == nullptr) {
        return;
    }
    XClassHint* hint = xlib().alloc_class_hint();
    if (hint == nullptr) {
        return;
    }
    // Xlib only reads the names.
    hint->res_name = const_cast<char*>(id);
    hint->res_class = const_cast<char*>(id);
    xlib().set_class_hint(display, window, hint);
    xlib().free(hint);
}
