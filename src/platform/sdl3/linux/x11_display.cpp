#include "platform/sdl3/linux/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace {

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
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, name, False), 0, 4096, False,
                           type, &actual_type, &actual_format, &count, &after,
                           &data) != Success) {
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
        XFree(data);
    }
    return any;
}

} // namespace

void end_game_when_x11_display_is_lost()
{
    XSetIOErrorHandler(on_display_lost);
}

bool x11_window_manager_does_fullscreen(Display* display)
{
    const Atom fullscreen =
        XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    return any_root_item(display, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW,
                         [](unsigned long window) { return window != None; }) &&
           any_root_item(
               display, "_NET_SUPPORTED", XA_ATOM,
               [fullscreen](unsigned long atom) { return atom == fullscreen; });
}

void set_x11_window_class(Display* display, Window window, const char* id)
{
    XClassHint* hint = XAllocClassHint();
    if (hint == nullptr) {
        return;
    }
    // Xlib only reads the names.
    hint->res_name = const_cast<char*>(id);
    hint->res_class = const_cast<char*>(id);
    XSetClassHint(display, window, hint);
    XFree(hint);
}
