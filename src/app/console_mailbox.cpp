#include "app/console_mailbox.h"

#include "app/app_running.h"
#include "platform/clock.h"

#include <atomic>
#include <cstring>

// The one slot, shared by the reader thread and the main loop.
struct ConsoleMailbox {
    char line[CONSOLE_LINE_MAX + 1]; // written by the reader only while `ready` is false
    std::atomic<bool> ready;         // a line is posted and not done; publishes `line`
};

static ConsoleMailbox console_mailbox;

bool console_mailbox_is_free() {
    return !console_mailbox.ready.load(std::memory_order_acquire);
}

bool console_mailbox_wait_free() {
    while (app_running()) {
        if (console_mailbox_is_free()) return true;
        clock_sleep_ms(100);
    }
    return false;
}

bool console_mailbox_post(const char* line) {
    if (!console_mailbox_wait_free()) return false;
    size_t length = strnlen(line, CONSOLE_LINE_MAX);
    memcpy(console_mailbox.line, line, length);
    console_mailbox.line[length] = '\0';
    console_mailbox.ready.store(true, std::memory_order_release);
    return true;
}

char* console_mailbox_take() {
    return console_mailbox_is_free() ? nullptr : console_mailbox.line;
}

void console_mailbox_done() {
    console_mailbox.ready.store(false, std::memory_order_release);
}
