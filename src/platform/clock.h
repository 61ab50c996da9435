// Millisecond clock and sleep.
#pragma once

#include <cstdint>

// Milliseconds of a monotonic counter, for frame pacing only.
int64_t clock_now_ms();

// Sleeps for the given milliseconds; 0 or less yields the processor once.
void clock_sleep_ms(int32_t milliseconds);

// The local calendar date and time of day, for shaders that show a clock.
struct ClockDate {
    int32_t year;   // e.g. 2026
    int32_t month;  // 0 (January) to 11
    int32_t day;    // 1 to 31
    double seconds; // since local midnight, with the fraction
};

ClockDate clock_local_date();
