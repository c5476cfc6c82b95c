/*
 * Fits the fixed-size playfield into a window of any size and copies the canvas there. fit_screen
 * refits only when the window size changes, and then remakes the screen canvas at the new scale.
 * paint_window paints the bars and the whole field. paint_places copies just the listed
 * rectangles, clipped to both the canvas and the view.
 */
#include "platform/portable/field_view.h"

#include "platform/portable/screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

field_view fit_field(int window_width, int window_height, int field_width,
                     int field_height)
{
    if (window_width <= 0 || window_height <= 0 || field_width <= 0 ||
        field_height <= 0) {
        // Any non-positive size gives the default view: scale 1 but zero width and height, so
        // copy_place copies nothing into it.
        return {};
    }
    field_view view;
    view.scale = std::min(1.0 * window_width / field_width,
                          1.0 * window_height / field_height);
    // Rounded as make_canvas rounds, so the canvas is exactly this size; at
    // the fitting scale neither side can round past the window.
    view.width = static_cast<int>(std::lround(field_width * view.scale));
    view.height = static_cast<int>(std::lround(field_height * view.scale));
    // A 1000x600 window and an 800x600 field give scale min(1.25, 1) = 1, left (1000 - 800) / 2 =
    // 100 and top 0. An odd leftover puts the extra pixel at the right or bottom.
    view.left = (window_width - view.width) / 2;
    view.top = (window_height - view.height) / 2;
    return view;
}

bool fit_screen(screen_fit& fit, int width, int height)
{
    if (width == fit.window_width && height == fit.window_height) {
        return false;
    }
    fit.window_width = width;
    fit.window_height = height;
    fit.view = fit_field(width, height, fit.field_width, fit.field_height);
    // The new canvas is white and wholly marked changed, so what was drawn before is gone until
    // the next frame draws it again.
    screen_canvas() =
        make_canvas(fit.field_width, fit.field_height, fit.view.scale);
    return true;
}

static void copy_place(window_pixels target, const field_view& view,
                       const canvas& source, const pixel_rect& place)
{
    // The canvas may be a frame behind a window that has just been resized.
    const int right = std::min({place.right, source.width, view.width});
    // Taking the smallest limit keeps a canvas of the old size from writing past the new field or
    // reading past its own rows.
    const int bottom = std::min({place.bottom, source.height, view.height});
    const int left = std::max(place.left, 0);
    if (left >= right) {
        return;
    }
    const auto count = static_cast<std::size_t>(right - left);
    for (int row = std::max(place.top, 0); row < bottom; ++row) {
        const std::uint32_t* from = canvas_pixels(source) +
                                    static_cast<std::size_t>(row) *
                                        static_cast<std::size_t>(source.width) +
                                    left;
        std::uint32_t* to = target.pixels +
                            static_cast<std::size_t>(view.top + row) *
                                static_cast<std::size_t>(target.pitch) +
                            view.left + left;
        std::memcpy(to, from, count * sizeof(std::uint32_t));
    }
}

void paint_window(window_pixels target, const field_view& view,
                  const canvas& source)
{
    for (int row = 0; row < target.height; ++row) {
        std::uint32_t* line =
            target.pixels + static_cast<std::size_t>(row) *
                                static_cast<std::size_t>(target.pitch);
        // Only width pixels of each row are written; pixels between width and pitch are left
        // alone.
        std::fill(line, line + target.width, BAR_PIXEL);
    }
    copy_place(target, view, source, {0, 0, source.width, source.height});
}

void paint_places(window_pixels target, const field_view& view,
                  const canvas& source, const std::vector<pixel_rect>& places)
{
    // No bars are painted here, so this relies on an earlier paint_window for the same window
    // size.
    for (const pixel_rect& place : places) {
        copy_place(target, view, source, place);
    }
}
