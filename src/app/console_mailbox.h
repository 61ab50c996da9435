// The console hand-off: the reader thread posts one line, the main loop takes it.
//
// A single slot. The reader posts a line once the slot is free; the main loop takes it, runs the
// command and only then marks it done, so the reader never writes into a line still in use. The
// slot's state is published with release and tested with acquire, so the main loop never takes a
// lock; a reader waiting for the slot sleeps until done wakes it, so the next line is there for
// the next turn.
#pragma once

#include <cstdint>

// Longest console line taken, in bytes with its line feed: long enough for an options or material
// line with hundreds of numbers. A longer line is refused whole.
inline constexpr uint32_t CONSOLE_LINE_MAX = 65536;

// Reader thread: waits until the slot is free, woken when the main loop is done with the line.
// False once the program stops running (app_running), which ends the reader.
bool console_mailbox_wait_free();

// Reader thread: waits until the slot is free, copies `line` (zero-terminated, at most
// CONSOLE_LINE_MAX bytes before the zero) into it and publishes it. False, posting nothing, once
// the program stops running.
bool console_mailbox_post(const char* line);

// Main loop: the posted line, or null when none is ready. The line is the caller's to read and
// modify until console_mailbox_done; until then every take returns it again.
char* console_mailbox_take();

// Main loop: the command has finished with the taken line; the slot is free for the next one.
void console_mailbox_done();

// Whether the slot is free: nothing posted, or the taken line is done.
bool console_mailbox_is_free();

// Reader thread: there will be no more lines (the end of standard input or of a script).
void console_mailbox_end_input();

// Whether the reader has said that no more lines come; the last one may still be in the slot.
bool console_mailbox_input_ended();
