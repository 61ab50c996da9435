// Millisecond clock and sleep.
#pragma once

#include <cstdint>

// Milliseconds of a monotonic counter, for frame pacing only.
int64_t clock_now_ms();

// Sleeps for the given milliseconds; 0 or less yields the processor once.
void clock_sleep_ms(int32_t milliseconds);
