// The console reader thread and the command interpreter.
#pragma once

struct App;

// Thread entry: while app_running, posts each line read from standard input into console_line
// and raises console_line_ready; sleeps in 100 ms steps while a line is pending. Stops at the
// end of input.
void console_reader_thread();

// Interprets one posted console line on the main thread. The line buffer is modified.
void run_console_command(App* app, char* line);
