/*
 * Shows the screen canvas through SDL's window surface. place_canvas_on_window_surface decides
 * each frame whether the canvas draws straight into the surface's pixels or keeps its own.
 * show_on_window_surface turns the changed canvas places into window rectangles and copies them
 * in, through a staging buffer when the surface's format differs. It then asks SDL to update only
 * those rectangles. output.shown_on remembers the last surface, so a new one is shown whole.
 */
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
    // A place with left 10 and right 30, under view.left 5, becomes x 15 and width 20; right and
    // bottom are exclusive.
    return {view.left + place.left, view.top + place.top,
            place.right - place.left, place.bottom - place.top};
}

// The canvas's places in output.rects, or all of the window when whole,
// painted into the surface. Deep-colour and 16-bit displays get the
// picture converted.
void copy_to_surface(window_surface_output& output, SDL_Surface& surface,
                     const field_view& view, const canvas& screen, bool whole)
{
    // pitch is in bytes; dividing by 4 gives the row stride in 32-bit pixels.
    window_pixels target{static_cast<std::uint32_t*>(surface.pixels), surface.w,
                         surface.h, surface.pitch / 4};
    if (!in_our_format(surface)) {
        // Staging is the whole surface in our format, rows surface.w pixels apart; only
        // output.rects are converted out of it afterwards.
        output.staging.resize(static_cast<std::size_t>(surface.w) *
                              static_cast<std::size_t>(surface.h));
        target = {output.staging.data(), surface.w, surface.h, surface.w};
    }
    if (whole) {
        paint_window(target, view, screen);
    } else {
        paint_places(target, view, screen, output.changed);
    }
    if (!in_our_format(surface)) {
        for (const SDL_Rect& rect : output.rects) {
            SDL_ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_XRGB8888,
                              output.staging.data() + rect.y * surface.w +
                                  rect.x,
                              surface.w * 4, surface.format,
                              static_cast<std::uint8_t*>(surface.pixels) +
                                  rect.y * surface.pitch +
                                  rect.x * SDL_BYTESPERPIXEL(surface.format),
                              surface.pitch);
        }
    }
}

} // namespace

void place_canvas_on_window_surface(SDL_Window* window, const screen_fit& fit,
                                    canvas& screen)
{
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    const field_view& view = fit.view;
    // Each condition makes the canvas's rows line up with the surface's byte for byte: no lock
    // needed, no offset, same size, rows packed tight.
    const bool fills =
        surface != nullptr && in_our_format(*surface) &&
        !SDL_MUSTLOCK(surface) && view.left == 0 && view.top == 0 &&
        surface->w == view.width && surface->h == view.height &&
        surface->pitch == surface->w * 4 && screen.width == view.width &&
        screen.height == view.height;
    auto* pixels =
        fills ? static_cast<std::uint32_t*>(surface->pixels) : nullptr;
    // An unchanged target leaves the canvas as it is.
    if (screen.over == pixels) {
        return;
    }
    // The old pixels go before the new are touched, so that the picture is
    // never held twice.
    screen = canvas{};
    screen = pixels != nullptr
                 ? make_canvas_over(pixels, fit.field_width, fit.field_height,
                                    view.scale)
                 : make_canvas(fit.field_width, fit.field_height, view.scale);
}

void show_on_window_surface(window_surface_output& output, SDL_Window* window,
                            const field_view& view, canvas& screen, bool whole)
{
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    // The changed places are taken before any early return below.
    take_changed(screen, output.changed);
    // A surface smaller than the view is skipped for this frame.
    if (surface == nullptr || surface->w < view.left + view.width ||
        surface->h < view.top + view.height) {
        return;
    }
    whole = whole || surface != output.shown_on;
    output.shown_on = surface;
    output.rects.clear();
    if (whole) {
        output.rects.push_back({0, 0, surface->w, surface->h});
    } else {
        for (const pixel_rect& place : output.changed) {
            output.rects.push_back(in_window(view, place));
        }
    }
    // Nothing changed: SDL is not asked to update anything.
    if (output.rects.empty()) {
        return;
    }
    // A canvas drawn in the surface has nothing left to copy.
    if (screen.over != surface->pixels) {
        copy_to_surface(output, *surface, view, screen, whole);
    }
    SDL_UpdateWindowSurfaceRects(window, output.rects.data(),
                                 static_cast<int>(output.rects.size()));
}
