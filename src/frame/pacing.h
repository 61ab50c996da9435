// Frame pacing and render gating: when the next frame is due and whether a turn renders.
//
// Time is whole milliseconds and drives only the pacing; shaders see the frame number, never the
// clock. Pure arithmetic over the MainLoop record, so it is tested without a window.
#pragma once

#include <cstdint>

struct MainLoop {
    bool render_on;          // continuous rendering; off at start
    bool render_once;        // render exactly one more frame
    bool capturing;          // a capture runs: render every turn without waiting
    int32_t frame_period_ms; // 1000 / frame rate, integer division
    int64_t next_frame_ms;   // due time of the current frame, clock milliseconds
    int32_t time_offset;     // due time minus the time the last wait began (negative when late)
};

// Milliseconds to wait before the turn's frame, given the clock now. Advances the due time by one
// period (to `now` while capturing in an active window, with no wait) and, when more than a second
// late, by one more second so a stall is caught up at most one extra second per turn. A minimised
// window draws nothing, so it waits as usual even while a capture is pending.
int32_t pacing_wait_ms(MainLoop* loop, int64_t now, bool window_active);

// Whether this turn renders: the window is active and rendering is on, once or capturing.
bool pacing_should_render(const MainLoop* loop, bool window_active);
