#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "arrow_letters.h"
#include "platform/portable/pad_arrows.h"

namespace {

// A pad from letters for its d-pad buttons and a stick position.
pad_state pad(const char* buttons, double x = 0, double y = 0)
{
    const std::string pressed = buttons;
    pad_state state;
    state.up = pressed.find('U') != std::string::npos;
    state.down = pressed.find('D') != std::string::npos;
    state.right = pressed.find('R') != std::string::npos;
    state.left = pressed.find('L') != std::string::npos;
    state.stick_x = x;
    state.stick_y = y;
    return state;
}

} // namespace

TEST(pad_arrows, the_d_pad_and_the_stick_past_half_its_travel)
{
    const struct {
        pad_state pad;
        const char* held;
    } cases[] = {
        {pad(""), ""},
        {pad("U"), "U"},
        {pad("D"), "D"},
        {pad("R"), "R"},
        {pad("L"), "L"},
        {pad("UR"), "UR"},
        {pad("UD"), "UD"}, // a worn d-pad: both held, as two keys would be
        {pad("", 0.3, 0.3), ""},   // resting thumb, inside the dead zone
        {pad("", 0.5, 0), ""},     // on its edge
        {pad("", 0.35, 0.35), ""}, // 0.495 from the centre
        {pad("", 0.36, 0.36), "DR"},
        {pad("", 0.51, 0), "R"},
        {pad("", -1, 0), "L"},
        {pad("", 0, 1), "D"}, // y grows downward
        {pad("", 0, -1), "U"},
        {pad("", 0.7, -0.7), "UR"},
        {pad("", -0.7, 0.7), "DL"},
        {pad("", 1, 0.3), "R"}, // mostly right: the axis's sector
        {pad("", 1, 0.5), "DR"},
        {pad("U", 0.3, 0.3), "U"}, // the d-pad alone
        {pad("U", 0, 1), "UD"},    // both: every arrow either holds
        {pad("L", 1, 1), "DRL"},   // likewise
        {pad("", 1, std::numeric_limits<double>::quiet_NaN()), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(letters(pad_arrows(c.pad)), c.held)
            << "d-pad " << c.pad.up << c.pad.down << c.pad.right << c.pad.left
            << ", stick (" << c.pad.stick_x << ", " << c.pad.stick_y << ")";
    }
}

TEST(pad_arrows, several_pads_hold_every_arrow_any_of_them_holds)
{
    arrow_keys all;
    add_arrows(all, pad_arrows(pad("U")));
    add_arrows(all, pad_arrows(pad("", 0.9, 0)));
    add_arrows(all, pad_arrows(pad("", 0.2, 0.2))); // holds nothing
    EXPECT_EQ(letters(all), "UR");
    // An unplugged pad is simply left out of the next frame's union.
    arrow_keys next;
    add_arrows(next, pad_arrows(pad("U")));
    EXPECT_EQ(letters(next), "U");
}

TEST(pad_arrows, raw_stick_readings_of_each_device)
{
    // SDL's gamepad axes: -32768..32767, both ends reaching full travel.
    const struct {
        std::int16_t raw;
        double axis;
    } ints[] = {
        {0, 0},
        {32767, 1},
        {-32768, -1},
        {16384, 16384 / 32767.0},
        {-16384, -0.5},
        {8000, 8000 / 32767.0},
        {-1, -1 / 32768.0},
    };
    for (const auto& c : ints) {
        EXPECT_DOUBLE_EQ(stick_axis_from_int16(c.raw), c.axis) << c.raw;
    }
    // The browser's axes are -1..1 already, y downward; some pads overshoot
    // a little and a broken one may report nothing useful.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double raw;
        double axis;
    } web[] = {{0, 0},     {0.25, 0.25}, {-1, -1}, {1, 1},    {1.02, 1},
               {-1.5, -1}, {nan, 0},     {inf, 1}, {-inf, -1}};
    for (const auto& c : web) {
        EXPECT_DOUBLE_EQ(stick_axis_from_web(c.raw), c.axis) << c.raw;
    }
}

TEST(pad_arrows, a_stick_pushed_up_holds_the_up_arrow_on_every_device)
{
    // Up and to the right, as each device reports it.
    pad_state sdl;
    sdl.stick_x = stick_axis_from_int16(30000);
    sdl.stick_y = stick_axis_from_int16(-30000);
    pad_state web;
    web.stick_x = stick_axis_from_web(0.9);
    web.stick_y = stick_axis_from_web(-0.9);
    for (const pad_state& reading : {sdl, web}) {
        EXPECT_EQ(letters(pad_arrows(reading)), "UR");
    }
    // An Xbox pad's documented dead zone for the left thumb, 7849, is well
    // inside ours.
    sdl.stick_x = stick_axis_from_int16(7849);
    sdl.stick_y = stick_axis_from_int16(-7849);
    EXPECT_EQ(letters(pad_arrows(sdl)), "");
}
