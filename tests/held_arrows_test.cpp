#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "arrow_letters.h"
#include "platform/portable/held_arrows.h"

namespace {

struct direction_case {
    double dx;
    double dy;
    const char* held;
};

} // namespace

TEST(arrows_toward, eight_sectors_of_45_degrees_and_a_dead_zone)
{
    const double pi = std::acos(-1.0);
    // 22.5 degrees from the x axis, give or take a hair.
    const double border = std::tan(pi / 8);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const direction_case cases[] = {
        {0, 0, ""},
        {12, 0, ""},    // on the dead zone's edge
        {0, -12, ""},   // likewise
        {8.4, 8.4, ""}, // inside it on a diagonal (8.4 * sqrt 2 < 12)
        {12.01, 0, "R"},
        {-30, 0, "L"},
        {0, 30, "D"}, // y grows downward
        {0, -30, "U"},
        {30, 30, "DR"},
        {30, -30, "UR"},
        {-30, 30, "DL"},
        {-30, -30, "UL"},
        {100, 100 * border * 0.999, "R"},  // just inside the axis's sector
        {100, 100 * border * 1.001, "DR"}, // just inside the diagonal's
        {100 * border * 0.999, -100, "U"},
        {100 * border * 1.001, -100, "UR"},
        {-100, -100 * border * 1.001, "UL"},
        {1e300, -1e300, "UR"},
        {nan, 30, ""},
        {30, nan, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(letters(arrows_toward(c.dx, c.dy, 12)), c.held)
            << "toward (" << c.dx << ", " << c.dy << ")";
    }
}

TEST(held_arrows, an_arrow_is_held_while_any_source_holds_it)
{
    held_arrows sources;
    EXPECT_FALSE(arrow_held(sources, key_code::right_arrow));

    set_arrow(sources.keyboard, key_code::right_arrow, true);
    press_pointer(sources.pointer, 1, 100, 100);
    move_pointer(sources.pointer, 1, 150, 100);
    set_arrow(sources.pads, key_code::up_arrow, true);
    EXPECT_TRUE(arrow_held(sources, key_code::right_arrow));
    EXPECT_TRUE(arrow_held(sources, key_code::up_arrow));
    EXPECT_FALSE(arrow_held(sources, key_code::left_arrow));

    // The key comes up; the pointer still holds the arrow.
    set_arrow(sources.keyboard, key_code::right_arrow, false);
    EXPECT_TRUE(arrow_held(sources, key_code::right_arrow));
    lift_pointer(sources.pointer, 1);
    EXPECT_FALSE(arrow_held(sources, key_code::right_arrow));
    EXPECT_TRUE(arrow_held(sources, key_code::up_arrow));
    EXPECT_FALSE(arrow_held(sources, key_code{0}));

    // A letter and its arrow: either one let go, the other still holds.
    set_arrow(sources.letters, key_code::left_arrow, true);
    EXPECT_TRUE(arrow_held(sources, key_code::left_arrow));
    set_arrow(sources.keyboard, key_code::left_arrow, true);
    set_arrow(sources.letters, key_code::left_arrow, false);
    EXPECT_TRUE(arrow_held(sources, key_code::left_arrow));
    set_arrow(sources.letters, key_code::left_arrow, true);
    set_arrow(sources.keyboard, key_code::left_arrow, false);
    EXPECT_TRUE(arrow_held(sources, key_code::left_arrow));
    set_arrow(sources.letters, key_code::left_arrow, false);
    EXPECT_FALSE(arrow_held(sources, key_code::left_arrow));
}

TEST(pointer_stick, the_first_pointer_down_steers_until_it_lifts)
{
    pointer_stick stick;
    // Moving without being down (a mouse hovering) holds nothing.
    move_pointer(stick, 1, 500, 500);
    EXPECT_EQ(letters(stick.arrows), "");

    press_pointer(stick, 1, 200, 300);
    EXPECT_EQ(letters(stick.arrows), "");
    move_pointer(stick, 1, 210, 305); // within the dead zone
    EXPECT_EQ(letters(stick.arrows), "");
    move_pointer(stick, 1, 260, 240);
    EXPECT_EQ(letters(stick.arrows), "UR");

    // A second finger neither moves the stick's centre nor steers.
    press_pointer(stick, 2, 0, 0);
    move_pointer(stick, 2, 0, 500);
    lift_pointer(stick, 2);
    EXPECT_EQ(letters(stick.arrows), "UR");
    move_pointer(stick, 1, 200, 360);
    EXPECT_EQ(letters(stick.arrows), "D");

    lift_pointer(stick, 1);
    EXPECT_EQ(letters(stick.arrows), "");
    move_pointer(stick, 1, 500, 360);
    EXPECT_EQ(letters(stick.arrows), "");

    // Down again elsewhere: the new down point is the centre.
    press_pointer(stick, 3, 500, 360);
    move_pointer(stick, 3, 480, 360);
    EXPECT_EQ(letters(stick.arrows), "L");
    drop_pointer(stick); // cancelled, or the focus lost
    EXPECT_EQ(letters(stick.arrows), "");
    press_pointer(stick, 4, 0, 0);
    EXPECT_EQ(stick.id, 4);
}
