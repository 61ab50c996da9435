#include "platform/terminal.h"

#include "platform/terminal_lines.h"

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
static TerminalLines terminal_lines;

static bool terminal_fill(TerminalLines* lines) {
    for (;;) {
        ssize_t got = read(0, lines->pending, sizeof lines->pending);
        if (got > 0) {
            lines->end = static_cast<uint32_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

bool terminal_read_line(char* buffer, int size) {
    return terminal_lines_read(&terminal_lines, terminal_fill, false, buffer, size);
}

bool terminal_output_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}
