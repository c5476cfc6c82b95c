#include <gtest/gtest.h>

#include <cstdint>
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
    play(wake, {{start, "pad", true},
                {start + 1, "", true},
                {start + 1 + 300 * SECOND - 1, "", true},
                {start + 1 + 300 * SECOND, "", false}});
}

TEST(screen_idle_ns, whole_seconds_from_one_to_a_day_else_five_minutes)
{
    const struct {
        const char* setting;
        std::int64_t idle_ns;
    } cases[] = {
        {nullptr, 300 * SECOND},
        {"", 300 * SECOND},
        {"3", 3 * SECOND},
        {"1", SECOND},
        {"86400", 86'400 * SECOND},
        {"86401", 300 * SECOND},
        {"0", 300 * SECOND},
        {"-5", 300 * SECOND},
        {"2.5", 300 * SECOND},
        {"3 ", 300 * SECOND},
        {" 3", 300 * SECOND},
        {"ten", 300 * SECOND},
        {"99999999999999999999", 300 * SECOND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(screen_idle_ns(c.setting), c.idle_ns)
            << (c.setting != nullptr ? c.setting : "(unset)");
    }
}
