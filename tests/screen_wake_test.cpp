/*
 * Tests when player input keeps the display awake and how the idle delay is read from an
 * environment text. The helpers turn a named input source into held arrows and feed frames in time
 * order through screen_wake_changed. After each frame they check the held flag and that the
 * returned change flag equals a flip of that flag. The setting tests cover the accepted range, the
 * five-minute default and how bad text is quoted in the complaint.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/portable/screen_wake.h"

namespace {

constexpr std::int64_t SECOND = 1'000'000'000;

// What a player does in one frame, and whether the display is held after it.
struct frame {
    std::int64_t at_ns;
    const char* source; // "" for nothing held
    bool held;
};

// Builds one frame's input; an unrecognised name, the empty one included, returns a default
// held_arrows, which the tests expect to hold nothing.
held_arrows holding(const std::string& source)
{
    held_arrows arrows;
    if (source == "pad") {
        set_arrow(arrows.pads, key_code::up_arrow, true);
    } else if (source == "key") {
        set_arrow(arrows.keyboard, key_code::left_arrow, true);
    } else if (source == "letter") {
        set_arrow(arrows.letters, key_code::down_arrow, true);
    } else if (source == "drag") {
        arrows.pointer.down = true;
        set_arrow(arrows.pointer.arrows, key_code::right_arrow, true);
    } else if (source == "finger") { // resting within the dead zone
        // A pointer pressed with no arrow set must still count as play.
        arrows.pointer.down = true;
    }
    return arrows;
}

void play(screen_wake& wake, const std::vector<frame>& frames)
{
    for (const frame& f : frames) {
        const bool before = wake.held;
        const bool changed =
            screen_wake_changed(wake, holding(f.source), f.at_ns);
        EXPECT_EQ(wake.held, f.held) << "at " << f.at_ns << " ns";
        EXPECT_EQ(changed, wake.held != before) << "at " << f.at_ns << " ns";
    }
}

} // namespace

TEST(screen_wake, nothing_is_held_until_someone_plays)
{
    screen_wake wake;
    play(wake,
         {{0, "", false}, {SECOND, "", false}, {400 * SECOND, "", false}});
}

TEST(screen_wake, every_source_holds_it_and_idleness_lets_it_go)
{
    for (const char* source : {"pad", "key", "letter", "drag", "finger"}) {
        SCOPED_TRACE(source);
        screen_wake wake;
        // With a 3 s delay, letting go at 11 s keeps the display held through 14 s - 1 ns and
        // releases it exactly at 11 + 3 = 14 s. The delay runs from the last frame with input, and
        // reaching it releases.
        wake.idle_ns = 3 * SECOND;
        play(wake, {{SECOND, "", false},
                    {2 * SECOND, source, true},
                    // Held for longer than the delay: still playing.
                    {10 * SECOND, source, true},
                    // Let go at 11 s: the delay counts from there.
                    {11 * SECOND, "", true},
                    {14 * SECOND - 1, "", true},
                    {14 * SECOND, "", false},
                    {20 * SECOND, "", false},
                    {21 * SECOND, source, true}});
    }
}

TEST(screen_wake, five_minutes_by_default_whatever_the_clock_reads)
{
    // Far along a clock of a machine up for months.
    const std::int64_t start = std::int64_t{1} << 62;
    screen_wake wake;
    // 2^62 ns plus 300 s (3 × 10^11 ns) stays far below the int64 limit of about 9.2 × 10^18, so
    // the deadline sum cannot overflow. The default delay of 300 s releases exactly at start + 1 +
    // 300 s.
    play(wake, {{start, "pad", true},
                {start + 1, "", true},
                {start + 1 + 300 * SECOND - 1, "", true},
                {start + 1 + 300 * SECOND, "", false}});
}

TEST(read_screen_idle,
     whole_seconds_from_one_to_a_day_else_five_minutes_and_a_word)
{
    using namespace std::string_literals;
    // Only plain decimal digits from 1 to 86400 are accepted, leading zeros included. An unset
    // variable falls back to 300 s silently; any other text falls back with a complaint. The
    // complaint escapes quote and backslash, writes control and non-ASCII bytes as lowercase \xNN,
    // and cuts the text to 40 characters followed by "...". The NUL case is split into two
    // literals so \0 and the next 0 stay separate characters, and the s suffix keeps the NUL
    // inside the string.
    const struct {
        std::optional<std::string> text;
        std::int64_t idle_ns;
        const char* shown; // how a bad text is quoted, nullptr for a good one
    } cases[] = {
        {std::nullopt, 300 * SECOND, nullptr},
        {"3", 3 * SECOND, nullptr},
        {"1", SECOND, nullptr},
        {"86400", 86'400 * SECOND, nullptr},
        // Longer than any buffer a backend might have cut it to.
        {"0000000000000060", 60 * SECOND, nullptr},
        {"", 300 * SECOND, R"("")"},
        {"86401", 300 * SECOND, R"("86401")"},
        {"0", 300 * SECOND, R"("0")"},
        {"-5", 300 * SECOND, R"("-5")"},
        {"5m", 300 * SECOND, R"("5m")"},
        {"1e3", 300 * SECOND, R"("1e3")"},
        {"2.5", 300 * SECOND, R"("2.5")"},
        {"3 ", 300 * SECOND, R"("3 ")"},
        {" 3", 300 * SECOND, R"(" 3")"},
        {"+3", 300 * SECOND, R"("+3")"},
        {"99999999999999999999", 300 * SECOND, R"("99999999999999999999")"},
        // Whatever is in the text reaches the terminal harmless.
        {"6\0"
         "0"s,
         300 * SECOND, R"("6\x000")"},
        {"\x1b[2J\"\\\n", 300 * SECOND, R"("\x1b[2J\"\\\x0a")"},
        {"caf\xc3\xa9", 300 * SECOND, R"("caf\xc3\xa9")"},
        {std::string(41, '7'), 300 * SECOND,
         R"("7777777777777777777777777777777777777777"...)"},
    };
    for (const auto& c : cases) {
        // The trace keeps an unset variable apart from one set to the empty string.
        const std::string traced = c.text ? "\"" + *c.text + "\"" : "unset";
        SCOPED_TRACE(traced);
        const screen_idle_setting setting =
            read_screen_idle("ZELVANOR_SCREEN_IDLE_SECONDS", c.text);
        EXPECT_EQ(setting.idle_ns, c.idle_ns);
        if (c.shown == nullptr) {
            EXPECT_EQ(setting.complaint, "");
        } else {
            EXPECT_EQ(setting.complaint,
                      "ZELVANOR_SCREEN_IDLE_SECONDS is "s + c.shown +
                          ", not whole seconds from 1 to 86400; the screen "
                          "may sleep 300 seconds after the last input "
                          "instead");
        }
    }
}
