#include "app/console_mailbox.h"

#include "app/app_running.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

// How often a waiting reader looks whether the program still runs: a quit does not wake it.
static const std::chrono::milliseconds console_mailbox_quit_look(100);

// The one slot, shared by the reader thread and the main loop.
struct ConsoleMailbox {
    char line[CONSOLE_LINE_MAX + 1]; // written by the reader only while `ready` is false
    std::atomic<bool> ready;         // a line is posted and not done; publishes `line`
    std::atomic<bool> input_ended;   // the reader has read its last line
    std::mutex lock;                 // only for `freed`: the slot's state is `ready`
    std::condition_variable freed;   // signalled when the main loop is done with a line
};

static ConsoleMailbox console_mailbox;

bool console_mailbox_is_free() {
    return !console_mailbox.ready.load(std::memory_order_acquire);
}

bool console_mailbox_wait_free() {
    std::unique_lock<std::mutex> hold(console_mailbox.lock);
    while (app_running()) {
        if (console_mailbox_is_free()) return true;
        console_mailbox.freed.wait_for(hold, console_mailbox_quit_look);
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
    {
        // Under the lock, so a reader between its test and its wait cannot miss the signal.
        std::lock_guard<std::mutex> hold(console_mailbox.lock);
        console_mailbox.ready.store(false, std::memory_order_release);
    }
    console_mailbox.freed.notify_one();
}

void console_mailbox_end_input() {
    console_mailbox.input_ended.store(true, std::memory_order_release);
}

bool console_mailbox_input_ended() {
    return console_mailbox.input_ended.load(std::memory_order_acquire);
}
