#include "frame/frame_time.h"

#include <algorithm>

double frame_time_rate(int32_t framerate, int32_t delay, bool capturing) {
    double rate = std::max(framerate, 1);
    return capturing ? rate * std::max(delay, 1) : rate;
}

double frame_time_seconds(int64_t frame, int32_t framerate, int32_t delay, bool capturing) {
    return (static_cast<double>(frame) + 1.0) / frame_time_rate(framerate, delay, capturing);
}

double frame_time_capture_start(int32_t next_frame, int32_t framerate, int32_t delay) {
    // The first frame captured is the next one presented: the first counter value from
    // next_frame + 1 on that the delay shows. Its block stands for the end of its span, and the
    // span of one presented frame is max(1, delay) rendered frames.
    int64_t step = delay > 1 ? delay : 1;
    int64_t presented = int64_t(next_frame) + 1;
    if (presented % step != 0) presented += step - ((presented % step) + step) % step;
    return frame_time_seconds(presented - step - 1, framerate, delay, true);
}
