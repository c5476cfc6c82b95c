// Every way a player can hold the arrows, and the one answer key_down gives:
// an arrow is held while any source holds it, as if the keyboard, a held
// pointer and every pad pressed one keyboard. Each backend only feeds in
// what its devices did; the game never learns which source it was.
#pragma once

#include "platform/portable/arrow_keys.h"
#include "platform/portable/pointer_stick.h"

struct held_arrows {
    arrow_keys keyboard;
    arrow_keys letters; // W, A, S and D, by their place on the keyboard
    pointer_stick pointer; // a held finger, pen or mouse button, dragged
    arrow_keys pads;       // every connected pad's d-pad and left stick
};

bool arrow_held(const held_arrows& sources, key_code key);

// The arrows a direction holds, (dx, dy) with y downward: eight sectors of
// 45 degrees centred on the four axes and the four diagonals, a diagonal
// holding two arrows. Within dead_zone of the origin (inclusive) none is
// held. Shared by the pointer's floating thumb-stick and the pads' sticks.
arrow_keys arrows_toward(double dx, double dy, double dead_zone);
