/*
 * Checks the portable platform operations: fixed colour values, circle overlap, bounded random
 * draws, named millisecond timers and drawing onto the shared screen canvas. The drawing test
 * installs a fresh canvas first, so it reads back only pixels it painted itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/portable/screen.h"

namespace {

TEST(portable_operations, colours_of_the_picture)
{
    EXPECT_EQ(color_white(), (color{255, 255, 255}));
    EXPECT_EQ(color_black(), (color{0, 0, 0}));
    EXPECT_EQ(color_dark_green(), (color{0, 100, 0}));
}

TEST(portable_operations, touching_circles_intersect)
{
    struct pair_case {
        double x1, y1, r1, x2, y2, r2;
        bool overlap;
    };
    // Circles whose centres are exactly the sum of the radii apart count as overlapping. (400,300)
    // to (435,300) is 35 = 25 + 10, and (0,0) to (21,28) is sqrt(441 + 784) = 35. A thousandth or
    // hundredth further apart no longer overlaps, while one circle wholly inside another still
    // does.
    for (const auto c : {pair_case{400, 300, 25, 400, 300, 10, true},
                         pair_case{400, 300, 25, 435, 300, 10, true},
                         pair_case{400, 300, 25, 435.001, 300, 10, false},
                         pair_case{0, 0, 25, 21, 28, 10, true}, // 35 apart
                         pair_case{0, 0, 25, 21, 28.01, 10, false},
                         pair_case{-5, -5, 1, 5, 5, 1, false}}) {
        EXPECT_EQ(circles_intersect(c.x1, c.y1, c.r1, c.x2, c.y2, c.r2),
                  c.overlap)
            << c.x2 << "," << c.y2;
        // Swapping the two circles must give the same answer, so argument order cannot matter.
        EXPECT_EQ(circles_intersect(c.x2, c.y2, c.r2, c.x1, c.y1, c.r1),
                  c.overlap);
    }
}

TEST(portable_operations, rnd_draws_within_its_bound)
{
    // A bound of zero or below yields zero instead of an out-of-range draw.
    EXPECT_EQ(rnd(0), 0);
    EXPECT_EQ(rnd(-3), 0);
    for (int i = 0; i < 1000; ++i) {
        const int value = rnd(800);
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 800);
    }
}

// Ticks are whole milliseconds of the clock since the start: a reading
// lies between the milliseconds surely passed and those possibly passed,
// each told by a steady clock around the start and the reading, so that a
// tick of another length (a microsecond, a second) fails whatever the
// machine's load.
TEST(portable_operations, timers_by_name_on_the_real_clock)
{
    // A name never created and a timer created but not yet started both read zero ticks.
    EXPECT_EQ(timer_ticks("NeverMade"), 0u);
    create_timer("GameTimer");
    EXPECT_EQ(timer_ticks("GameTimer"), 0u);
    using clock = std::chrono::steady_clock;
    const auto before_start = clock::now();
    start_timer("GameTimer");
    const auto after_start = clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto before_reading = clock::now();
    const std::uint32_t ticks = timer_ticks("GameTimer");
    const auto after_reading = clock::now();
    const auto whole_ms = [](clock::duration span) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(span)
            .count();
    };
    EXPECT_GE(ticks, whole_ms(before_reading - after_start));
    EXPECT_LE(ticks, whole_ms(after_reading - before_start));
}

TEST(portable_operations, drawing_goes_to_the_screen_canvas)
{
    screen_canvas() = make_canvas(800, 600, 1);
    clear_screen(color_dark_green());
    fill_circle(color_black(), 400, 300, 25);
    const canvas& screen = screen_canvas();
    // Pixels are stored row by row, so the centre (400, 300) sits at 300 * 800 + 400 = 240400.
    // Pixel 0 is the corner (0, 0), 500 from the centre, outside the radius-25 circle and so left
    // in the clear colour.
    EXPECT_EQ(screen.pixels[300 * 800 + 400], pack_pixel(color_black()));
    EXPECT_EQ(screen.pixels[0], pack_pixel(color_dark_green()));
}

} // namespace
