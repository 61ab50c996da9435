#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

int64_t clock_now_ms() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

void clock_sleep_ms(int32_t milliseconds) {
    if (milliseconds <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ClockDate clock_local_date() {
    auto now = std::chrono::system_clock::now();
    time_t whole = std::chrono::system_clock::to_time_t(now);
    struct tm local = {};
    localtime_r(&whole, &local);
    double fraction =
        std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(whole)).count();
    return ClockDate{local.tm_year + 1900, local.tm_mon, local.tm_mday,
                     local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction};
}
