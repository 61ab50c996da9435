// InputBlock's values without GL: the clock from the frame number, and the date, which follows
// the computer's clock live and the frame clock during a capture.
#include "frame/input_block.h"

#include <gtest/gtest.h>

namespace {

GlimmerboxBlock frame_at(int32_t frame, int32_t framerate) {
    GlimmerboxBlock block{};
    block.frame = frame;
    block.framerate = framerate;
    block.resolution[0] = 800;
    block.resolution[1] = 600;
    return block;
}

} // namespace

TEST(InputBlock, TimeFollowsTheFrameAndTheDateTheCaptureClock) {
    InputState state{};
    const ClockDate noon = {2026, 11, 17, 12 * 3600.0};
    const ClockDate later = {2026, 11, 17, 12 * 3600.0 + 500.0}; // a slow machine's clock
    struct Step {
        const char* what;
        int32_t frame;
        bool capturing;
        ClockDate now;
        double seconds; // date.w wanted
    } steps[] = {
        {"live: the computer's clock", 100, false, noon, 12 * 3600.0},
        {"a capture starts: its start", 101, true, noon, 12 * 3600.0},
        {"50 frames into it at 25 fps: two seconds on, whatever the clock says", 151, true, later,
         12 * 3600.0 + 2.0},
        {"live again", 152, false, later, 12 * 3600.0 + 500.0},
        {"a new capture starts from its own start", 200, true, later, 12 * 3600.0 + 500.0},
        {"one frame into it", 201, true, noon, 12 * 3600.0 + 500.04},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        GlimmerboxBlock frame = frame_at(step.frame, 25);
        input_block_frame(&state, &frame, step.capturing, step.now);
        EXPECT_FLOAT_EQ(state.block.time, float(step.frame) / 25.0f);
        EXPECT_FLOAT_EQ(state.block.time_delta, 0.04f);
        EXPECT_FLOAT_EQ(state.block.frame_rate, 25.0f);
        EXPECT_FLOAT_EQ(state.block.sample_rate, 44100.0f);
        EXPECT_FLOAT_EQ(state.block.date[0], 2026.0f);
        EXPECT_FLOAT_EQ(state.block.date[1], 11.0f);
        EXPECT_FLOAT_EQ(state.block.date[2], 17.0f);
        EXPECT_NEAR(state.block.date[3], step.seconds, 0.01);
    }
    // A capture that runs past midnight goes on into the next day, month and year.
    const struct {
        ClockDate start;
        int32_t frames; // at 25 fps
        ClockDate date; // wanted
    } carries[] = {
        {{2026, 11, 17, 86399.0}, 50, {2026, 11, 18, 1.0}},
        {{2026, 10, 30, 86399.0}, 50, {2026, 11, 1, 1.0}},
        {{2026, 11, 31, 86399.0}, 50, {2027, 0, 1, 1.0}},
        {{2028, 1, 28, 86399.0}, 50, {2028, 1, 29, 1.0}}, // a leap year
        {{2027, 1, 28, 86399.0}, 50, {2027, 2, 1, 1.0}},
        {{2100, 1, 28, 86399.0}, 50, {2100, 2, 1, 1.0}}, // a century: no leap day
        {{2026, 11, 30, 0.0}, 25 * 86400 * 2 + 25, {2027, 0, 1, 1.0}},
    };
    for (const auto& c : carries) {
        InputState capture{};
        GlimmerboxBlock first = frame_at(0, 25);
        input_block_frame(&capture, &first, true, c.start);
        GlimmerboxBlock last = frame_at(c.frames, 25);
        input_block_frame(&capture, &last, true, c.start);
        SCOPED_TRACE(testing::Message()
                     << c.start.year << "-" << c.start.month << "-" << c.start.day);
        EXPECT_EQ(capture.block.date[0], float(c.date.year));
        EXPECT_EQ(capture.block.date[1], float(c.date.month));
        EXPECT_EQ(capture.block.date[2], float(c.date.day));
        EXPECT_NEAR(capture.block.date[3], c.date.seconds, 0.01);
    }

    // A frame rate of 0 (never set) gives no division by zero.
    GlimmerboxBlock zero = frame_at(10, 0);
    input_block_frame(&state, &zero, false, noon);
    EXPECT_FLOAT_EQ(state.block.time, 10.0f);
}
