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

// Whether standard output is a terminal that a person reads (after terminal_open): not a pipe, a
// file or the null device. Lines that only help a person go to it only.
bool terminal_output_is_terminal();

// Whether standard input is a terminal that a person types into (after terminal_open).
bool terminal_input_is_terminal();

// Where the history of typed commands is kept: "glimmerbox/history" in the user's data folder
// (XDG_DATA_HOME, else ~/.local/share, on POSIX systems; the roaming application data on
// Windows), its folder made when missing. False when no such folder is known or can be made.
bool terminal_history_path(char* path, int size);

// When standard input and output are a terminal, terminal_read_line edits lines as they are typed
// (arrows, Home/End, deletion; on POSIX systems also Ctrl+R search) and keeps every line taken in
// the history at `history_path` (loaded now; null: a history for this run only). Returns whether
// editing is on.
bool terminal_edit_lines(const char* history_path);

// Gives the terminal back as the program found it (line editing leaves it in its own mode while a
// line is being read). At shutdown; safe to call when editing is off.
void terminal_close();
