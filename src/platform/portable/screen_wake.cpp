/*
 * Turns the idle-delay setting into nanoseconds, or into a complaint quoting the bad text, and
 * decides each frame whether the display stays held awake. screen_wake_changed keeps the last
 * input time and whether anything was held the frame before, so it needs one call per frame with a
 * clock that never goes back.
 */
#include "platform/portable/screen_wake.h"

#include <charconv>
#include <cstdio>

namespace {

// The text as given, quoted, with anything a terminal or console would act
// on escaped, and cut short: it is the player's own, and may be anything.
std::string quoted(std::string_view text)
{
    constexpr std::size_t MOST_SHOWN = 40;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < MOST_SHOWN; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += static_cast<char>(byte);
        } else {
            // Four characters of backslash, x and two hex digits, plus the terminator.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    out += '"';
    if (text.size() > MOST_SHOWN) {
        out += "...";
    }
    return out;
}

} // namespace

screen_idle_setting read_screen_idle(std::string_view name,
                                     std::optional<std::string_view> text)
{
    screen_idle_setting setting;
    if (!text) {
        return setting;
    }
    const char* const end = text->data() + text->size();
    int seconds = 0;
    const auto [stop, error] = std::from_chars(text->data(), end, seconds);
    // The whole text must be digits: "30s" stops early and is refused, as are 0 and anything over
    // a day.
    if (error == std::errc{} && stop == end && seconds >= 1 &&
        seconds <= SCREEN_IDLE_MOST_SECONDS) {
        // Widened before multiplying: 86400 seconds is 86,400,000,000,000 ns, far past an int.
        setting.idle_ns = std::int64_t{seconds} * 1'000'000'000;
        return setting;
    }
    setting.complaint = std::string(name) + " is " + quoted(*text) +
                        ", not whole seconds from 1 to " +
                        std::to_string(SCREEN_IDLE_MOST_SECONDS) +
                        "; the screen may sleep " +
                        std::to_string(SCREEN_IDLE_NS / 1'000'000'000) +
                        " seconds after the last input instead";
    return setting;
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
    // Held while playing; once held, kept until idle_ns has passed since the last input or
    // release: with 300 s, a release at t=10 s keeps it held until t=310 s.
    const bool hold = playing || (wake.held && !idle);
    const bool changed = hold != wake.held;
    wake.held = hold;
    return changed;
}
