#include "frame/pacing.h"

#include <gtest/gtest.h>
#include <vector>

TEST(Pacing, SteadyRateWaitsOnePeriodPerTurn) {
    MainLoop loop{};
    loop.frame_period_ms = 1000 / 50;
    loop.next_frame_ms = 1000;
    // The clock reads 1000 at every turn start: each turn waits out the rest of its period.
    EXPECT_EQ(pacing_wait_ms(&loop, 1000, true), 20);
    EXPECT_EQ(loop.next_frame_ms, 1020);
    EXPECT_EQ(pacing_wait_ms(&loop, 1020, true), 20);
    EXPECT_EQ(pacing_wait_ms(&loop, 1045, true), 15); // a late turn waits less
    EXPECT_EQ(loop.time_offset, 15);
}

TEST(Pacing, ThreeSecondStallCatchesUpOneExtraSecondPerTurn) {
    MainLoop loop{};
    loop.frame_period_ms = 20;
    loop.next_frame_ms = 0;
    int64_t now = 3000; // the loop stalled for three seconds
    std::vector<int64_t> due;
    std::vector<int32_t> waits;
    for (int turn = 0; turn < 6; turn++) {
        waits.push_back(pacing_wait_ms(&loop, now, true));
        due.push_back(loop.next_frame_ms);
        now += waits.back(); // frames take no time; the clock moves only by the waits
    }
    // 20 + 1000 per turn while more than a second behind, then 20 per turn.
    EXPECT_EQ(due, (std::vector<int64_t>{1020, 2040, 2060, 2080, 2100, 2120}));
    // Offsets -2980, -1960 and -960..: never a wait until the due time has caught up.
    EXPECT_EQ(waits, (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(loop.time_offset, 2120 - 3000);
    // Due times 2140 to 3000 still need no wait: 44 more frames back to back.
    int turns = 0;
    while (pacing_wait_ms(&loop, now, true) == 0)
        turns++;
    EXPECT_EQ(turns, 44);
}

TEST(Pacing, RateAboveOneThousandNeverWaits) {
    MainLoop loop{};
    loop.frame_period_ms = 1000 / 1500;
    EXPECT_EQ(loop.frame_period_ms, 0);
    loop.next_frame_ms = 500;
    for (int turn = 0; turn < 3; turn++)
        EXPECT_EQ(pacing_wait_ms(&loop, 500, true), 0);
    EXPECT_EQ(loop.next_frame_ms, 500);
}

TEST(Pacing, CapturingDoesNotWaitAndRestartsFromNow) {
    MainLoop loop{};
    loop.frame_period_ms = 20;
    loop.next_frame_ms = 100;
    loop.capturing = true;
    EXPECT_EQ(pacing_wait_ms(&loop, 5000, true), 0);
    EXPECT_EQ(loop.next_frame_ms, 5000);
    loop.capturing = false;
    EXPECT_EQ(pacing_wait_ms(&loop, 5000, true), 20);
}

TEST(Pacing, MinimisedWindowWaitsEvenWhileCapturing) {
    // Nothing is drawn while minimised, so a pending capture must not turn the loop into a spin.
    MainLoop loop{};
    loop.frame_period_ms = 20;
    loop.next_frame_ms = 5000;
    loop.capturing = true;
    EXPECT_EQ(pacing_wait_ms(&loop, 5000, false), 20);
    EXPECT_EQ(pacing_wait_ms(&loop, 5020, false), 20);
    EXPECT_EQ(loop.next_frame_ms, 5040);
    // Restored: frames come back to back again.
    EXPECT_EQ(pacing_wait_ms(&loop, 5040, true), 0);
    EXPECT_EQ(loop.next_frame_ms, 5040);
}

TEST(Pacing, RenderGating) {
    MainLoop loop{};
    EXPECT_FALSE(pacing_should_render(&loop, true)); // off at start
    loop.render_once = true;
    EXPECT_TRUE(pacing_should_render(&loop, true));
    EXPECT_FALSE(pacing_should_render(&loop, false)); // minimised: nothing whatever the flags
    loop = MainLoop{};
    loop.capturing = true;
    EXPECT_TRUE(pacing_should_render(&loop, true));
    loop = MainLoop{};
    loop.render_on = true;
    EXPECT_TRUE(pacing_should_render(&loop, true));
}
