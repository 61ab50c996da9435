#include "platform/clock.h"

#include <windows.h>

int64_t clock_now_ms() {
    static const int64_t frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return static_cast<int64_t>(value.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and the remainder apart, so the product never overflows.
    int64_t ticks = static_cast<int64_t>(now.QuadPart);
    return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

void clock_sleep_ms(int32_t milliseconds) {
    Sleep(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0);
}

ClockDate clock_local_date() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    return ClockDate{local.wYear, local.wMonth - 1, local.wDay,
                     local.wHour * 3600.0 + local.wMinute * 60.0 + local.wSecond +
                         local.wMilliseconds / 1000.0};
}
