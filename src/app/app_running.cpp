#include "app/app_running.h"

#include <atomic>

static std::atomic<bool> app_running_flag{true}; // shared by the main loop and the reader thread

bool app_running() {
    return app_running_flag.load(std::memory_order_acquire);
}

void app_running_stop() {
    app_running_flag.store(false, std::memory_order_release);
}

void app_running_start() {
    app_running_flag.store(true, std::memory_order_release);
}
