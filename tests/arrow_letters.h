// The held arrows as letters in key-code order, "" for none: "UR" is up and
// right. Tables of held arrows read best this way.
#pragma once

#include <string>
#include <utility>

#include "platform/portable/arrow_keys.h"

inline std::string letters(const arrow_keys& arrows)
{
    std::string held;
    for (const auto& [key, letter] : {std::pair{key_code::up_arrow, 'U'},
                                      {key_code::down_arrow, 'D'},
                                      {key_code::right_arrow, 'R'},
                                      {key_code::left_arrow, 'L'}}) {
        if (arrow_held(arrows, key)) {
            held += letter;
        }
    }
    return held;
}
