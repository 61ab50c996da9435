// The text console: the terminal Glimmerbox was started from.
#pragma once

// Gives the program its console: with `noconsole` the standard streams go to /dev/null so the
// program neither prints nor reads commands; otherwise they stay on the terminal. Standard output
// is line-buffered either way so every message reaches a pipe at once.
void console_open(bool noconsole);

// Reads one line from standard input into `buffer` like fgets: at most size - 1 bytes, stopping
// after a line feed, always zero-terminated. Returns false at end of input or on an error, having
// stored nothing. Only the console reader thread calls it.
bool console_read_line(char* buffer, int size);
