// The console reader thread and the command interpreter.
//
// The reader thread blocks on standard input and posts each line into console_line; the main
// loop hands the posted line to run_console_command at the end of a turn. Commands are chosen by
// the first letters of the lower-cased command word, so "h" and "hello" both mean help.
#pragma once

#include <cstdint>

struct App;

// Pass ids a command may name: 0 to PASS_ID_LIMIT - 1. A larger id would grow the lists by the
// id, so it is refused with a message instead.
inline constexpr int32_t PASS_ID_LIMIT = 256;

enum ConsoleCommand {
    COMMAND_UNKNOWN,
    COMMAND_HELP,
    COMMAND_WINDOW_WIDTH,
    COMMAND_WINDOW_HEIGHT,
    COMMAND_FRAMERATE,
    COMMAND_DELAY,
    COMMAND_RENDER,
    COMMAND_SHADER,
    COMMAND_OPTIONS,
    COMMAND_MATERIAL,
    COMMAND_CAPTURE,
    COMMAND_UPDATE,
};

// Thread entry: while app_running, posts each line read from standard input into console_line
// and raises console_line_ready; sleeps in 100 ms steps while a line is pending. Stops at the end
// of input.
void console_reader_thread();

// Which command a line names, from its already lower-cased command word and its length.
ConsoleCommand console_command_of(const char* line, uint32_t length);

// Reads a number as atoi would (leading blanks, a sign, digits up to the first other byte, 0
// when there are none), clamped to the 32-bit range instead of overflowing.
int32_t console_read_int(const char* text);

// Interprets one posted console line on the main thread, then saves the settings when the
// command changed them. The line buffer is modified.
void run_console_command(App* app, char* line);
