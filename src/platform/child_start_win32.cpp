#include "platform/child_start.h"

std::mutex& child_start_lock() {
    static std::mutex lock;
    return lock;
}
