#include "frame/input_block.h"

#include <cmath>

// The mouse as Shadertoy keeps it: the pointer is followed while a button is held, the click
// position is kept, and the signs of z and w tell whether the button is still down and whether
// it went down in this frame.
static void input_mouse(float mouse[4], const GlimmerboxBlock* frame) {
    float x = (frame->mouse[0] * 0.5f + 0.5f) * frame->resolution[0];
    float y = (frame->mouse[1] * 0.5f + 0.5f) * frame->resolution[1];
    bool down = frame->mouse_down > 0.5f;
    bool clicked = frame->mouse_click > 0.5f;
    if (down || clicked) {
        mouse[0] = x;
        mouse[1] = y;
    }
    if (clicked) {
        mouse[2] = x;
        mouse[3] = y;
    } else {
        mouse[3] = -std::fabs(mouse[3]);
    }
    mouse[2] = down ? std::fabs(mouse[2]) : -std::fabs(mouse[2]);
}

static bool input_leap_year(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A capture's clock can run past midnight: the seconds go on into the next day, month and year.
static void input_date_carry(ClockDate* date) {
    static const int32_t month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    while (date->seconds >= 86400.0) {
        date->seconds -= 86400.0;
        int32_t days = month_days[date->month] + (date->month == 1 && input_leap_year(date->year));
        if (++date->day <= days) continue;
        date->day = 1;
        if (++date->month < 12) continue;
        date->month = 0;
        date->year++;
    }
}

void input_block_frame(InputState* state, const GlimmerboxBlock* frame, bool capturing,
                       ClockDate now) {
    InputBlock* block = &state->block;
    float framerate = frame->framerate > 0 ? static_cast<float>(frame->framerate) : 1.0f;
    block->time = static_cast<float>(frame->frame) / framerate;
    block->time_delta = 1.0f / framerate;
    block->frame_rate = framerate;
    block->sample_rate = INPUT_SAMPLE_RATE;
    input_mouse(block->mouse, frame);

    if (capturing && !state->capturing) {
        state->capture_date = now;
        state->capture_frame = frame->frame;
    }
    state->capturing = capturing;
    ClockDate date = now;
    if (capturing) {
        date = state->capture_date;
        date.seconds += static_cast<double>(frame->frame - state->capture_frame) / framerate;
        input_date_carry(&date);
    }
    block->date[0] = static_cast<float>(date.year);
    block->date[1] = static_cast<float>(date.month);
    block->date[2] = static_cast<float>(date.day);
    block->date[3] = static_cast<float>(date.seconds);
}
