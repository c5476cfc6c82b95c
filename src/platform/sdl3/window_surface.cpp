#include "platform/sdl3/window_surface.h"

namespace {

bool in_our_format(const SDL_Surface& surface)
{
    // Not ARGB: our pixels' top byte is 0, which a compositor would take
    // for transparent.
    return surface.format == SDL_PIXELFORMAT_XRGB8888;
}

SDL_Rect in_window(const field_view& view, const pixel_rect& place)
{
    return {view.left + place.left, view.top + place.top,
            place.right - place.left, place.bottom - place.top};
}

} // namespace

void show_on_window_surface(window_surface_output& output, SDL_Window* window,
                            const field_view& view, canvas& screen, bool whole)
{
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    take_changed(screen, output.changed);
    if (surface == nullptr || surface->w < view.left + view.width ||
        surface->h < view.top + view.height) {
        return;
    }
    whole = whole || surface != output.shown_on;
    output.shown_on = surface;

    // Deep-colour and 16-bit displays get the picture converted.
    window_pixels target{static_cast<std::uint32_t*>(surface->pixels),
                         surface->w, surface->h, surface->pitch / 4};
    if (!in_our_format(*surface)) {
        output.staging.resize(static_cast<std::size_t>(surface->w) *
                              static_cast<std::size_t>(surface->h));
        target = {output.staging.data(), surface->w, surface->h, surface->w};
    }

    output.rects.clear();
    if (whole) {
        paint_window(target, view, screen);
        output.rects.push_back({0, 0, surface->w, surface->h});
    } else {
        paint_places(target, view, screen, output.changed);
        for (const pixel_rect& place : output.changed) {
            output.rects.push_back(in_window(view, place));
        }
    }
    if (output.rects.empty()) {
        return;
    }
    if (!in_our_format(*surface)) {
        for (const SDL_Rect& rect : output.rects) {
            SDL_ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_XRGB8888,
                              output.staging.data() + rect.y * surface->w +
                                  rect.x,
                              surface->w * 4, surface->format,
                              static_cast<std::uint8_t*>(surface->pixels) +
                                  rect.y * surface->pitch +
                                  rect.x * SDL_BYTESPERPIXEL(surface->format),
                              surface->pitch);
        }
    }
    SDL_UpdateWindowSurfaceRects(window, output.rects.data(),
                                 static_cast<int>(output.rects.size()));
}
