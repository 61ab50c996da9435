// The one path by which the system's messages reach the user.
//
// Every message goes through print_message, which writes to standard output with printf rules.
// A test can divert the messages into a string to check them verbatim.
//
// Lines that only help a person (what a start restored, a progress line, inputs nothing binds)
// go through print_for_person and print_status: they reach standard output only when it is a
// terminal (print_set_person), so a pipe or a file gets exactly the specified messages.
#pragma once

#include <string>

#if defined(__GNUC__)
#define GLIMMERBOX_PRINTF(fmt_index, first_arg)                                                    \
    __attribute__((format(printf, fmt_index, first_arg)))
#else
#define GLIMMERBOX_PRINTF(fmt_index, first_arg)
#endif

void print_message(const char* format, ...) GLIMMERBOX_PRINTF(1, 2);

// A line for a person at a terminal; nothing when standard output is not one.
void print_for_person(const char* format, ...) GLIMMERBOX_PRINTF(1, 2);

// Shows one updating status line (no line feed in it) for a person at a terminal, in place of the
// one shown before; nothing when standard output is not one. The next message clears it first,
// so messages never run into it; the next status draws it again.
void print_status(const char* format, ...) GLIMMERBOX_PRINTF(1, 2);

// Clears the status line, if one is shown.
void print_status_clear();

// Whether a person reads standard output: set once at start from the terminal's answer. Off by
// default, so tests and pipes see only the specified messages.
void print_set_person(bool person);
bool print_for_person_enabled();

// While a capture string is set, messages are appended to it instead of being printed.
// Pass null to print again. Main thread only.
void print_set_capture(std::string* capture);
