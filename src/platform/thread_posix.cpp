#include "platform/thread.h"

#include <pthread.h>

static void* thread_trampoline(void* entry) {
    reinterpret_cast<void (*)()>(entry)();
    return nullptr;
}

bool thread_start_detached(void (*entry)()) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, thread_trampoline, reinterpret_cast<void*>(entry)) != 0)
        return false;
    pthread_detach(thread);
    return true;
}
