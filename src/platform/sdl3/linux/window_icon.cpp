#include "platform/sdl3/linux/window_icon.h"

#include "window_icon_pixels.h"

void set_window_icon(SDL_Window* window)
{
    // SDL copies the pixels; the surface only borrows them.
    SDL_Surface* icon = SDL_CreateSurfaceFrom(
        WINDOW_ICON_SIZE, WINDOW_ICON_SIZE, SDL_PIXELFORMAT_ARGB8888,
        const_cast<std::uint32_t*>(WINDOW_ICON_ARGB), WINDOW_ICON_SIZE * 4);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window, icon);
        SDL_DestroySurface(icon);
    }
}
