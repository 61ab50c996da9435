#include "platform/terminal.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

void terminal_open(bool noconsole) {
    if (noconsole) {
        // Results ignored: a stream that cannot be redirected keeps its old target.
        (void)!freopen("/dev/null", "r", stdin);
        (void)!freopen("/dev/null", "w", stdout);
        (void)!freopen("/dev/null", "w", stderr);
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
}

// Read straight from descriptor 0 so the reader thread never holds a stdio lock that the main
// thread or the exit path could wait on.
static char terminal_pending[4096];
static int terminal_pending_start = 0;
static int terminal_pending_end = 0;

static bool terminal_fill() {
    for (;;) {
        ssize_t got = read(0, terminal_pending, sizeof terminal_pending);
        if (got > 0) {
            terminal_pending_start = 0;
            terminal_pending_end = static_cast<int>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

bool terminal_read_line(char* buffer, int size) {
    if (size < 2) return false;
    int length = 0;
    while (length < size - 1) {
        if (terminal_pending_start == terminal_pending_end && !terminal_fill()) break;
        char c = terminal_pending[terminal_pending_start++];
        buffer[length++] = c;
        if (c == '\n') break;
    }
    if (length == 0) return false;
    buffer[length] = '\0';
    return true;
}
