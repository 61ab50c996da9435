#include "platform/thread.h"

#include <windows.h>

static DWORD WINAPI thread_trampoline(void* entry) {
    reinterpret_cast<void (*)()>(entry)();
    return 0;
}

bool thread_start_detached(void (*entry)()) {
    HANDLE thread =
        CreateThread(nullptr, 0, thread_trampoline, reinterpret_cast<void*>(entry), 0, nullptr);
    if (!thread) return false;
    CloseHandle(thread);
    return true;
}
