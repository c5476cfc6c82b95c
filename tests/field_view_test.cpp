#include <gtest/gtest.h>

#include <vector>

#include "platform/portable/field_view.h"
#include "platform/portable/screen.h"

namespace {

TEST(field_view, fits_the_field_uniformly_and_centres_it)
{
    struct fit_case {
        int window_width, window_height;
        field_view expected;
    };
    for (const auto& [width, height, expected] : {
             // The window the game asked for, at the display's scale.
             fit_case{800, 600, {1.0, 0, 0, 800, 600}},
             fit_case{1200, 900, {1.5, 0, 0, 1200, 900}},
             fit_case{1600, 1200, {2.0, 0, 0, 1600, 1200}},
             // Wider than the field: bars left and right.
             fit_case{1280, 720, {1.2, 160, 0, 960, 720}},
             // Taller: bars above and below.
             fit_case{1200, 1000, {1.5, 0, 50, 1200, 900}},
             // Smaller than the field, and odd sizes centred to a pixel.
             fit_case{401, 301, {0.50125, 0, 0, 401, 301}},
             fit_case{803, 600, {1.0, 1, 0, 800, 600}},
             // No window yet.
             fit_case{0, 0, {}},
         }) {
        const field_view view = fit_field(width, height, 800, 600);
        EXPECT_DOUBLE_EQ(view.scale, expected.scale) << width << "x" << height;
        EXPECT_EQ(view.left, expected.left) << width << "x" << height;
        EXPECT_EQ(view.top, expected.top) << width << "x" << height;
        EXPECT_EQ(view.width, expected.width) << width << "x" << height;
        EXPECT_EQ(view.height, expected.height) << width << "x" << height;
    }
}

TEST(field_view, the_canvas_made_at_the_scale_is_exactly_the_fitted_size)
{
    for (int width = 300; width < 2600; width += 37) {
        for (const int height : {200, 599, 600, 601, 1080, 1441}) {
            const field_view view = fit_field(width, height, 800, 600);
            const canvas made = make_canvas(800, 600, view.scale);
            ASSERT_EQ(made.width, view.width) << width << "x" << height;
            ASSERT_EQ(made.height, view.height) << width << "x" << height;
            ASSERT_LE(view.left + view.width, width);
            ASSERT_LE(view.top + view.height, height);
        }
    }
}

TEST(field_view, the_screen_canvas_is_remade_only_when_the_window_changes)
{
    screen_fit fit;
    fit.field_width = 800;
    fit.field_height = 600;
    EXPECT_TRUE(fit_screen(fit, 1600, 1200));
    EXPECT_EQ(screen_canvas().width, 1600);
    EXPECT_DOUBLE_EQ(fit.view.scale, 2.0);

    fill_disc(screen_canvas(), {0, 0, 0}, 400, 300, 25);
    EXPECT_FALSE(fit_screen(fit, 1600, 1200)) << "same size: kept as drawn";
    EXPECT_EQ(screen_canvas().drawn.size(), 1u);

    EXPECT_TRUE(fit_screen(fit, 1280, 720));
    EXPECT_EQ(screen_canvas().width, 960);
    EXPECT_EQ(screen_canvas().height, 720);
    EXPECT_EQ(fit.view.left, 160);
}

struct window_fixture {
    std::vector<std::uint32_t> pixels;
    window_pixels target;
    field_view view;
    canvas screen;

    window_fixture(int width, int height)
        : pixels(static_cast<std::size_t>(width * height), 0xABCDEF),
          target{pixels.data(), width, height, width},
          view(fit_field(width, height, 8, 6)),
          screen(make_canvas(8, 6, view.scale))
    {
    }

    std::uint32_t at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y * target.pitch + x)];
    }
};

// The bars' dark grey as a player sees it, (32, 32, 32), spelt out rather
// than taken from BAR_PIXEL, which a wrong colour would change too.
constexpr std::uint32_t DARK_GREY = 0x202020;

TEST(field_view, painting_the_window_puts_bars_round_the_field)
{
    window_fixture window(20, 6); // the 8x6 field at scale 1, 6 px bars
    clear_canvas(window.screen, {0, 100, 0});
    paint_window(window.target, window.view, window.screen);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool in_field = x >= 6 && x < 14;
            ASSERT_EQ(window.at(x, y), in_field ? 0x006400u : DARK_GREY)
                << x << "," << y;
        }
    }
}

TEST(field_view, painting_places_touches_only_those_places_of_the_field)
{
    window_fixture window(8, 10); // 2 px bars above and below
    paint_window(window.target, window.view, window.screen);
    fill_disc(window.screen, {0, 0, 0}, 2, 2, 2); // solid at (1, 1)
    std::vector<pixel_rect> changed;
    take_changed(window.screen, changed);
    window.pixels[0] = 0x123456; // a bar pixel, not to be painted again
    paint_places(window.target, window.view, window.screen, changed);
    EXPECT_EQ(window.at(0, 0), 0x123456u);
    EXPECT_EQ(window.at(1, 3), 0u) << "the disc, two rows down in the window";
    EXPECT_EQ(window.at(4, 2), 0xFFFFFFu) << "the field's top row";
    EXPECT_EQ(window.at(1, 1), DARK_GREY);
}

TEST(field_view, places_past_the_canvas_are_cut_off)
{
    // A place taken from a canvas a frame before the window was resized.
    window_fixture window(8, 6);
    paint_places(window.target, window.view, window.screen,
                 {{-5, -5, 100, 100}});
    for (const std::uint32_t pixel : window.pixels) {
        ASSERT_EQ(pixel, 0xFFFFFFu);
    }
}

} // namespace
