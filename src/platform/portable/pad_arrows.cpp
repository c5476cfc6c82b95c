#include "platform/portable/pad_arrows.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/portable/held_arrows.h"

arrow_keys pad_arrows(const pad_state& pad)
{
    arrow_keys arrows =
        arrows_toward(pad.stick_x, pad.stick_y, PAD_STICK_DEAD_ZONE);
    for (const auto& [key, pressed] : {std::pair{key_code::up_arrow, pad.up},
                                       {key_code::down_arrow, pad.down},
                                       {key_code::right_arrow, pad.right},
                                       {key_code::left_arrow, pad.left}}) {
        if (pressed) {
            set_arrow(arrows, key, true);
        }
    }
    return arrows;
}

void add_arrows(arrow_keys& into, const arrow_keys& more)
{
    for (std::size_t i = 0; i < into.held.size(); ++i) {
        into.held[i] = into.held[i] || more.held[i];
    }
}

// The negative side has one step more than the positive one; dividing each
// side by its own extreme makes both ends exactly -1 and 1.
double stick_axis_from_int16(std::int16_t raw)
{
    return raw < 0 ? raw / 32768.0 : raw / 32767.0;
}

double stick_axis_from_web(double raw)
{
    if (std::isnan(raw)) {
        return 0;
    }
    return std::clamp(raw, -1.0, 1.0);
}
