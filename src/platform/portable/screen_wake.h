// Keeping the screen awake while someone plays. Systems count keys, mice
// and touches as a user's activity but not a pad, so a game played with a
// pad alone would dim and lock under the player. The game holds the
// display awake itself while any source holds an arrow or a pointer, and
// lets it sleep again after some minutes without any: a game left open
// must not keep a laptop's screen on for ever. At start nothing is held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/portable/held_arrows.h"

// Five minutes, GNOME's own idle delay.
constexpr std::int64_t SCREEN_IDLE_NS = 300'000'000'000;

// The variable that sets another idle delay, in whole seconds (1 to a
// day); tests shorten it so as not to wait five minutes.
constexpr const char* SCREEN_IDLE_SETTING = "ZELVANOR_SCREEN_IDLE_SECONDS";
constexpr int SCREEN_IDLE_MOST_SECONDS = 86'400;

struct screen_wake {
    std::int64_t idle_ns = SCREEN_IDLE_NS;
    bool held = false;
    bool was_playing = false;
    std::int64_t last_input_ns = 0;
};

// The idle delay a setting asks for. No setting keeps the five minutes
// silently; a setting that is anything but whole seconds from 1 to 86400
// keeps them too, and the complaint is the line that tells the player so:
// the setting's name, the text given, what is allowed and what is used.
struct screen_idle_setting {
    std::int64_t idle_ns = SCREEN_IDLE_NS;
    std::string complaint; // empty when the setting is absent or good
};

screen_idle_setting read_screen_idle(std::string_view name,
                                     std::optional<std::string_view> text);

// Once a frame, after its events, at now_ns on the monotonic clock: the
// arrows and pointer held now, or let go since the last frame, are input.
// True when the display is to be held from now on, or let go, as wake.held
// now says.
bool screen_wake_changed(screen_wake& wake, const held_arrows& arrows,
                         std::int64_t now_ns);
