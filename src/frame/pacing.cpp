#include "frame/pacing.h"

int32_t pacing_wait_ms(MainLoop* loop, int64_t now, bool window_active) {
    if (loop->capturing && window_active) {
        loop->next_frame_ms = now;
        return 0;
    }
    loop->next_frame_ms += loop->frame_period_ms;
    loop->time_offset = static_cast<int32_t>(loop->next_frame_ms - now);
    int32_t wait = loop->time_offset > 0 ? loop->time_offset : 0;
    if (loop->time_offset < -1000) loop->next_frame_ms += 1000;
    return wait;
}

bool pacing_should_render(const MainLoop* loop, bool window_active) {
    return window_active && (loop->render_on || loop->render_once || loop->capturing);
}
