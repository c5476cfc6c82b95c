#include <gtest/gtest.h>

#include <time.h>

#include "platform/portable/frame_pacing.h"

namespace {

TEST(frame_pacing, a_frame_period_never_makes_the_rate_too_high)
{
    EXPECT_EQ(frame_period_ns(60), 16'666'667);
    EXPECT_EQ(frame_period_ns(1), 1'000'000'000);
    EXPECT_EQ(frame_period_ns(0), 0);
    EXPECT_GE(frame_period_ns(60) * 60, 1'000'000'000);
}

TEST(frame_pacing, deadlines_follow_each_other_without_drift)
{
    frame_pacer pacer;
    const std::int64_t period = frame_period_ns(60);
    const std::int64_t start = 5'000'000'000;
    EXPECT_EQ(next_frame_deadline(pacer, start, 60), start + period);
    // Frames shown a little after each deadline (as woken sleepers are) keep
    // to the original grid.
    for (int frame = 2; frame < 1000; ++frame) {
        const std::int64_t shown = start + (frame - 1) * period + 300'000;
        ASSERT_EQ(next_frame_deadline(pacer, shown, 60),
                  start + frame * period);
    }
}

TEST(frame_pacing, a_late_frame_starts_afresh_instead_of_bursting)
{
    frame_pacer pacer;
    const std::int64_t period = frame_period_ns(60);
    next_frame_deadline(pacer, 0, 60);
    // The second frame is shown 100 ms late: no sleep for it, and the next
    // frame is a whole period later, not at once.
    const std::int64_t late = 100'000'000;
    EXPECT_EQ(next_frame_deadline(pacer, late, 60), late);
    EXPECT_EQ(next_frame_deadline(pacer, late + 1'000, 60), late + period);
}

// The desktops sleep on CLOCK_MONOTONIC until deadlines on this clock: it
// must be that clock, which no change of the wall clock moves or sets back.
// Each reading falls between two of CLOCK_MONOTONIC taken round it, so one
// from the wall clock (some 1.7e18 ns since 1970), or from any clock with
// another origin or unit, fails.
TEST(frame_pacing, the_monotonic_clock_never_goes_back)
{
    const auto system_monotonic_ns = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    };
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t before = system_monotonic_ns();
        const std::int64_t now = monotonic_ns();
        const std::int64_t after = system_monotonic_ns();
        ASSERT_GE(now, before) << "not CLOCK_MONOTONIC's reading";
        ASSERT_LE(now, after) << "not CLOCK_MONOTONIC's reading";
    }
}

} // namespace
