#include "frame/frame_time.h"

#include <algorithm>

double frame_time_rate(int32_t framerate, int32_t delay, bool capturing) {
    double rate = std::max(framerate, 1);
    return capturing ? rate * std::max(delay, 1) : rate;
}

double frame_time_seconds(int64_t frame, int32_t framerate, int32_t delay, bool capturing) {
    return (static_cast<double>(frame) + 1.0) / frame_time_rate(framerate, delay, capturing);
}
