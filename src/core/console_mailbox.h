// The console hand-off: the reader thread posts one line, the main loop takes it.
//
// A single slot. The reader fills console_line and raises console_line_ready; the main loop runs
// the line and clears the flag only when the command has finished with the buffer, so the reader
// never writes into a line still in use.
#pragma once

#include <atomic>
#include <cstdint>

// Longest console line taken, in bytes with its line feed: long enough for an options or material
// line with hundreds of numbers. A longer line is refused whole.
inline constexpr uint32_t CONSOLE_LINE_MAX = 65536;

// Shared with the console reader thread. console_line_ready publishes console_line (release on
// set, acquire on test) and is cleared only after the command has finished with the buffer.
extern char console_line[CONSOLE_LINE_MAX + 1];
extern std::atomic<bool> console_line_ready;
extern std::atomic<bool> app_running; // cleared by the quit event; ends the loop and the reader
