// Lines out of the raw bytes a terminal backend reads: the part of terminal_read_line that is the
// same on every system. Backends only fill the buffer.
#pragma once

#include <cstdint>

struct TerminalLines {
    char pending[4096]; // bytes read and not yet handed out
    uint32_t start;     // first byte not yet handed out
    uint32_t end;       // one past the last byte read
};

// Reads one line into `buffer` as terminal_read_line says, calling `fill` whenever the pending
// bytes run out; fill stores new bytes and their count in `end` (false: end of input or an error).
// With `fold_crlf` a line ending in CR LF is handed out with a line feed alone.
bool terminal_lines_read(TerminalLines* lines, bool (*fill)(TerminalLines* lines), bool fold_crlf,
                         char* buffer, int size);
