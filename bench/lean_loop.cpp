// The least a program on the game's own SDL 3 does to show the game's
// picture: an 800x600 window, a white field with the spider's and the
// fly's discs painted whole into the window surface every frame, and
// SDL_DelayPrecise to absolute deadlines, 60 a second, until it is asked
// to close. No pads, no screensaver, no scaling: the frame benchmark runs
// it beside the game, so that what the game costs beyond it shows.
//
// SDL 3.2 has no window surface on Wayland without a renderer, which the
// game's SDL leaves out; there the loop shows its pixels through the
// game's own shared-memory buffers, as the game must.

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>

#ifdef ZELVANOR_LOOP_WAYLAND
#include <cstring>

#include "platform/portable/canvas.h"
#include "platform/sdl3/linux/wayland_surface.h"
#endif

namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr Uint64 PERIOD_NS = SDL_NS_PER_SECOND / 60;

constexpr std::uint32_t WHITE = 0xffffff;
constexpr std::uint32_t BLACK = 0x000000;
constexpr std::uint32_t GREEN = 0x006400;

struct disc {
    int x;
    int y;
    int radius;
    std::uint32_t pixel;
};

constexpr disc SPIDER{WIDTH / 2, HEIGHT / 2, 25, BLACK};
constexpr disc FLY{120, 90, 10, GREEN};

// Rows of 0x00RRGGBB pixels, pitch pixels apart.
void paint_field(std::uint32_t* pixels, int pitch)
{
    for (int y = 0; y < HEIGHT; ++y) {
        std::uint32_t* row = pixels + y * pitch;
        for (int x = 0; x < WIDTH; ++x) {
            row[x] = WHITE;
        }
    }
    for (const disc& d : {SPIDER, FLY}) {
        for (int dy = -d.radius; dy <= d.radius; ++dy) {
            std::uint32_t* row = pixels + (d.y + dy) * pitch;
            for (int dx = -d.radius; dx <= d.radius; ++dx) {
                if (dx * dx + dy * dy <= d.radius * d.radius) {
                    row[d.x + dx] = d.pixel;
                }
            }
        }
    }
}

bool quit_asked()
{
    SDL_Event event;
    bool quit = false;
    while (SDL_PollEvent(&event)) {
        quit = quit || event.type == SDL_EVENT_QUIT;
    }
    return quit;
}

#ifdef ZELVANOR_LOOP_WAYLAND
struct wayland_picture {
    wayland_surface_output output;
    canvas field; // made on Wayland alone
};

bool start_wayland_picture(wayland_picture& picture, SDL_Window* window)
{
    const SDL_PropertiesID properties = SDL_GetWindowProperties(window);
    auto* display = static_cast<wl_display*>(SDL_GetPointerProperty(
        properties, SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr));
    auto* surface = static_cast<wl_surface*>(SDL_GetPointerProperty(
        properties, SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER, nullptr));
    picture.field = make_canvas(WIDTH, HEIGHT, 1);
    return display != nullptr && surface != nullptr &&
           start_wayland_output(picture.output, display, surface);
}

bool show_on_wayland(wayland_picture& picture)
{
    paint_field(picture.field.pixels.data(), WIDTH);
    return show_on_wayland_surface(picture.output, WIDTH, HEIGHT,
                                   {1, 0, 0, WIDTH, HEIGHT}, picture.field,
                                   true);
}
#endif

bool show_on_surface(SDL_Window* window)
{
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr || surface->w < WIDTH || surface->h < HEIGHT ||
        surface->format != SDL_PIXELFORMAT_XRGB8888) {
        return false;
    }
    paint_field(static_cast<std::uint32_t*>(surface->pixels),
                surface->pitch / 4);
    const SDL_Rect whole{0, 0, WIDTH, HEIGHT};
    return SDL_UpdateWindowSurfaceRects(window, &whole, 1);
}

} // namespace

int main(int, char**)
{
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "lean_loop: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow("Zelvanor lean loop", WIDTH, HEIGHT, 0);
    if (window == nullptr) {
        std::fprintf(stderr, "lean_loop: %s\n", SDL_GetError());
        return 1;
    }
#ifdef ZELVANOR_LOOP_WAYLAND
    wayland_picture wayland;
    const bool on_wayland =
        std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0;
    if (on_wayland && !start_wayland_picture(wayland, window)) {
        std::fprintf(stderr, "lean_loop: no shared-memory buffers\n");
        return 1;
    }
#endif
    Uint64 deadline = SDL_GetTicksNS();
    while (!quit_asked()) {
#ifdef ZELVANOR_LOOP_WAYLAND
        const bool shown =
            on_wayland ? show_on_wayland(wayland) : show_on_surface(window);
#else
        const bool shown = show_on_surface(window);
#endif
        if (!shown) {
            std::fprintf(stderr, "lean_loop: %s\n", SDL_GetError());
            return 1;
        }
        deadline += PERIOD_NS;
        const Uint64 now = SDL_GetTicksNS();
        if (deadline > now) {
            SDL_DelayPrecise(deadline - now);
        } else {
            deadline = now; // a frame missed is not made up for
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
