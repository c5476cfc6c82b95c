/*
 * A press fixes the stick's origin and pointer id, moves of that pointer set the arrows toward the
 * drag, and a lift or drop clears them.
 */
#include "platform/portable/pointer_stick.h"

#include "platform/portable/held_arrows.h"

void press_pointer(pointer_stick& stick, std::int64_t id, double x, double y)
{
    if (stick.down) {
        return;
    }
    stick.down = true;
    stick.id = id;
    stick.down_x = x;
    stick.down_y = y;
    // Clears arrows left from an earlier drag, so nothing is held until the first move.
    release_arrows(stick.arrows);
}

void move_pointer(pointer_stick& stick, std::int64_t id, double x, double y)
{
    if (stick.down && id == stick.id) {
        stick.arrows = arrows_toward(x - stick.down_x, y - stick.down_y,
                                     POINTER_DEAD_ZONE);
    }
}

void lift_pointer(pointer_stick& stick, std::int64_t id)
{
    if (stick.down && id == stick.id) {
        drop_pointer(stick);
    }
}

void drop_pointer(pointer_stick& stick)
{
    stick.down = false;
    release_arrows(stick.arrows);
}
