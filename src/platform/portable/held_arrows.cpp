#include "platform/portable/held_arrows.h"

#include <cmath>

bool arrow_held(const held_arrows& sources, key_code key)
{
    return arrow_held(sources.keyboard, key) ||
           arrow_held(sources.letters, key) ||
           arrow_held(sources.pointer.arrows, key) ||
           arrow_held(sources.pads, key);
}

arrow_keys arrows_toward(double dx, double dy, double dead_zone)
{
    arrow_keys arrows;
    // NaN fails every comparison below and so holds nothing.
    if (!(dx * dx + dy * dy > dead_zone * dead_zone)) {
        return arrows;
    }
    // An axis's arrow is held within 67.5 degrees of it: the sectors meet
    // at 22.5 degrees either side of each diagonal, where the component
    // across the axis is tan(22.5 degrees) = sqrt(2) - 1 times the one
    // along it. A direction exactly on a border between an axis's sector
    // and a diagonal's holds the axis's arrow only.
    const double across = std::sqrt(2.0) - 1.0;
    set_arrow(arrows, key_code::up_arrow, -dy > across * std::fabs(dx));
    set_arrow(arrows, key_code::down_arrow, dy > across * std::fabs(dx));
    set_arrow(arrows, key_code::right_arrow, dx > across * std::fabs(dy));
    set_arrow(arrows, key_code::left_arrow, -dx > across * std::fabs(dy));
    return arrows;
}
