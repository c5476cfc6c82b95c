#include "platform/sdl2/x11_display.h"

#include <X11/Xresource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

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

// Scales outside this range are a mistyped resource, not a display.
constexpr double smallest_scale = 0.5;
constexpr double largest_scale = 8;

} // namespace

double x11_display_scale(Display* display)
{
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr) {
        return 1;
    }
    XrmInitialize();
    const XrmDatabase database = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value{};
    double scale = 1;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) &&
        value.addr != nullptr) {
        char* end = nullptr;
        const double dpi = std::strtod(value.addr, &end);
        if (end != value.addr && std::isfinite(dpi) &&
            dpi / 96 >= smallest_scale && dpi / 96 <= largest_scale) {
            scale = dpi / 96;
        }
    }
    XrmDestroyDatabase(database);
    return scale;
}

void end_game_when_x11_display_is_lost()
{
    XSetIOErrorHandler(on_display_lost);
}
