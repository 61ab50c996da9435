// The terminal: the text window where messages appear and commands are typed. On POSIX systems it
// is the terminal Glimmerbox was started from; on Windows, a console window of its own, unless
// the standard streams were handed down as pipes or files.
#pragma once

// Gives the program its terminal: with `noconsole` the standard streams go to the null device so
// the program neither prints nor reads commands; otherwise they stay on the terminal (on Windows,
// streams that were not handed down go to a new console window). Standard output is flushed at
// least at every line either way, so every message reaches a pipe at once.
void terminal_open(bool noconsole);

// Reads one line from standard input into `buffer` like fgets: at most size - 1 bytes, stopping
// after a line feed, always zero-terminated. Returns false at end of input or on an error, having
// stored nothing. Only the console reader thread calls it.
bool terminal_read_line(char* buffer, int size);

// Whether standard output is a terminal (a console window on Windows) rather than a pipe, a file
// or the null device: lines that only help a person watching go there, never into a pipe.
bool terminal_output_is_terminal();
