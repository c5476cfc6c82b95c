#include "platform/portable/screen_wake.h"

#include <charconv>
#include <cstring>

std::int64_t screen_idle_ns(const char* setting)
{
    if (setting == nullptr) {
        return SCREEN_IDLE_NS;
    }
    const char* end = setting + std::strlen(setting);
    int seconds = 0;
    const auto [stop, error] = std::from_chars(setting, end, seconds);
    if (error != std::errc{} || stop != end || seconds < 1 ||
        seconds > 86'400) {
        return SCREEN_IDLE_NS;
    }
    return std::int64_t{seconds} * 1'000'000'000;
}

bool screen_wake_changed(screen_wake& wake, const held_arrows& arrows,
                         std::int64_t now_ns)
{
    bool playing = arrows.pointer.down;
    for (const key_code key : {key_code::up_arrow, key_code::down_arrow,
                               key_code::left_arrow, key_code::right_arrow}) {
        playing = playing || arrow_held(arrows, key);
    }
    // Letting go is input too: the idle delay counts from the release.
    if (playing || wake.was_playing) {
        wake.last_input_ns = now_ns;
    }
    wake.was_playing = playing;
    const bool idle = now_ns - wake.last_input_ns >= wake.idle_ns;
    const bool hold = playing || (wake.held && !idle);
    const bool changed = hold != wake.held;
    wake.held = hold;
    return changed;
}
