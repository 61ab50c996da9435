/*
 * Hands out one line at a time from the buffered bytes, refilling through the backend's `fill`
 * when they run out. A line longer than the buffer comes in pieces, and the rest stays pending.
 */
#include "platform/terminal_lines.h"

bool terminal_lines_read(TerminalLines* lines, bool (*fill)(TerminalLines* lines), bool fold_crlf,
                         char* buffer, int size) {
    if (size < 2) return false;
    int length = 0;
    while (length < size - 1) {
        if (lines->start == lines->end) {
            // Resetting to 0 lets `fill` store from the start of `pending` and set only `end`.
            lines->start = lines->end = 0;
            if (!fill(lines)) break;
        }
        char c = lines->pending[lines->start++];
        // "ab\r\n" comes out as "ab\n": the CR already stored is overwritten and the line ends.
        if (fold_crlf && c == '\n' && length > 0 && buffer[length - 1] == '\r') {
            buffer[length - 1] = '\n';
            break;
        }
        buffer[length++] = c;
        if (c == '\n') break;
    }
    // A final line without a line feed is still handed out; only an empty read ends the input.
    if (length == 0) return false;
    buffer[length] = '\0';
    return true;
}
