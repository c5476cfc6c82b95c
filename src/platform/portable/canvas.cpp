/*
 * Builds the canvases that backends show, either over their own vector or straight over a window's
 * pixels, and paints them with clear_canvas and the anti-aliased fill_disc. Each disc's bounding
 * rectangle goes into drawn, so the next clear to the same background repaints only those
 * rectangles. Every repainted rectangle also goes into changed, which a backend drains with
 * take_changed. Past most_changed entries, changed collapses to the whole canvas and drawn stops
 * growing.
 */
#include "platform/portable/canvas.h"

#include <algorithm>
#include <cmath>

static std::size_t pixel_count(const canvas& source)
{
    return static_cast<std::size_t>(source.width) *
           static_cast<std::size_t>(source.height);
}

// Sizes are rounded to nearest and floored at 0, so 800x600 at scale 1.5 gives 1200x900. Over a
// window it fills width*height pixels in one run, so the window's rows must be exactly width
// pixels long.
static canvas white_canvas(std::uint32_t* window, int width, int height,
                           double scale)
{
    canvas made;
    made.width = std::max(0, static_cast<int>(std::lround(width * scale)));
    made.height = std::max(0, static_cast<int>(std::lround(height * scale)));
    made.scale = scale;
    made.background = pack_pixel({255, 255, 255});
    made.over = window;
    if (window == nullptr) {
        made.pixels.assign(pixel_count(made), made.background);
    } else {
        std::fill(window, window + pixel_count(made), made.background);
    }
    mark_all_changed(made);
    return made;
}

canvas make_canvas(int width, int height, double scale)
{
    return white_canvas(nullptr, width, height, scale);
}

canvas make_canvas_over(std::uint32_t* window, int width, int height,
                        double scale)
{
    return white_canvas(window, width, height, scale);
}

std::uint32_t* canvas_pixels(canvas& source)
{
    return source.over != nullptr ? source.over : source.pixels.data();
}

const std::uint32_t* canvas_pixels(const canvas& source)
{
    return source.over != nullptr ? source.over : source.pixels.data();
}

// More places than this and one rectangle round the whole canvas does.
constexpr std::size_t most_changed = 16;

void mark_all_changed(canvas& target)
{
    target.changed.clear();
    target.changed.push_back({0, 0, target.width, target.height});
}

// Once the whole canvas is listed, further places add nothing. The 17th separate place collapses
// the list to the whole canvas.
static void mark_changed(canvas& target, const pixel_rect& place)
{
    const pixel_rect whole{0, 0, target.width, target.height};
    if (!target.changed.empty() && target.changed.front() == whole) {
        return;
    }
    if (target.changed.size() >= most_changed) {
        mark_all_changed(target);
    } else {
        target.changed.push_back(place);
    }
}

// fill_disc stops appending at most_changed, so a full list cannot tell whether later discs went
// unrecorded.
bool knows_drawn_places(const canvas& source)
{
    return source.drawn.size() < most_changed;
}

// Swapping avoids a copy; the canvas keeps out's old storage, cleared, for its next list.
void take_changed(canvas& source, std::vector<pixel_rect>& out)
{
    out.swap(source.changed);
    source.changed.clear();
}

static void fill_rect(canvas& target, const pixel_rect& place,
                      std::uint32_t pixel)
{
    for (int row = place.top; row < place.bottom; ++row) {
        std::uint32_t* line =
            canvas_pixels(target) + static_cast<std::size_t>(row) *
                                        static_cast<std::size_t>(target.width);
        std::fill(line + place.left, line + place.right, pixel);
    }
}

// With the same colour and a complete drawn list, only the disc rectangles are refilled. Otherwise
// every pixel is refilled and the whole canvas is marked. Either way the canvas is then all one
// colour, so drawn empties.
void clear_canvas(canvas& target, color fill)
{
    const std::uint32_t pixel = pack_pixel(fill);
    if (pixel == target.background && target.drawn.size() < most_changed) {
        for (const pixel_rect& place : target.drawn) {
            fill_rect(target, place, pixel);
            mark_changed(target, place);
        }
    } else {
        std::fill(canvas_pixels(target),
                  canvas_pixels(target) + pixel_count(target), pixel);
        target.background = pixel;
        mark_all_changed(target);
    }
    target.drawn.clear();
}

// Adding 0.5 before truncating rounds to nearest: under 255, over 0 and coverage 0.5 give 255 -
// 127.5 + 0.5 = 128.
static std::uint8_t mix(std::uint8_t under, std::uint8_t over, double coverage)
{
    return static_cast<std::uint8_t>(under + (over - under) * coverage + 0.5);
}

// The half-open range of pixel indices [first, last) whose centres lie within
// reach of centre, clipped to [0, size). Clipping in doubles first keeps
// positions far outside the canvas from overflowing an int.
static void pixel_span(double centre, double reach, int size, int& first,
                       int& last)
{
    // Centre 10.3, reach 5.5 and size 12 give floor(4.8) = 4 and ceil(15.8) = 16, which is clamped
    // to 12, so the span is [4, 12).
    const double low = std::clamp(std::floor(centre - reach), 0.0, 1.0 * size);
    const double high = std::clamp(std::ceil(centre + reach), 0.0, 1.0 * size);
    first = static_cast<int>(low);
    last = static_cast<int>(high);
}

void fill_disc(canvas& target, color fill, double x, double y, double radius)
{
    const double cx = x * target.scale;
    const double cy = y * target.scale;
    const double r = radius * target.scale;
    // Coordinates are scaled to physical pixels first. NaN or infinite values, or a scaled radius
    // that is not positive, draw nothing and record no place.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) ||
        r <= 0) {
        return;
    }

    // Coverage is estimated from the distance d of a pixel's centre to the
    // disc's centre as r + 0.5 - d: whole inside r - 0.5, nothing past r + 0.5.
    const double outer = r + 0.5;
    const double inner = r - 0.5;
    const double outer_squared = outer * outer;
    // For r up to 0.5 the negative square never passes the solid test, so every touched pixel is
    // blended.
    const double inner_squared = inner > 0 ? inner * inner : -1;
    const std::uint32_t solid = pack_pixel(fill);

    int first_row = 0;
    int last_row = 0;
    int first_column = 0;
    int last_column = 0;
    pixel_span(cy, outer, target.height, first_row, last_row);
    pixel_span(cx, outer, target.width, first_column, last_column);
    // A disc wholly off the canvas returns here, before it takes a slot in drawn or changed.
    if (first_row >= last_row || first_column >= last_column) {
        return;
    }
    const pixel_rect place{first_column, first_row, last_column, last_row};
    // Past most_changed the next clear repaints everything anyway.
    if (target.drawn.size() < most_changed) {
        target.drawn.push_back(place);
    }
    mark_changed(target, place);

    for (int row = first_row; row < last_row; ++row) {
        const double dy = row + 0.5 - cy;
        std::uint32_t* line =
            canvas_pixels(target) + static_cast<std::size_t>(row) *
                                        static_cast<std::size_t>(target.width);
        for (int column = first_column; column < last_column; ++column) {
            const double dx = column + 0.5 - cx;
            const double distance_squared = dx * dx + dy * dy;
            if (distance_squared <= inner_squared) {
                line[column] = solid;
            } else if (distance_squared < outer_squared) {
                // For r = 10, a pixel centre at distance 10 gets coverage 10.5 - 10 = 0.5.
                // Blending reads the pixel beneath, so overlapping discs mix in drawing order.
                const double coverage =
                    std::min(1.0, outer - std::sqrt(distance_squared));
                const color under = unpack_pixel(line[column]);
                line[column] =
                    pack_pixel({mix(under.red, fill.red, coverage),
                                mix(under.green, fill.green, coverage),
                                mix(under.blue, fill.blue, coverage)});
            }
        }
    }
}
