// The one path by which the system's messages reach the user.
//
// Every message goes through print_message, which writes to standard output with printf rules.
// A test can divert the messages into a string to check them verbatim.
#pragma once

#include <string>

#if defined(__GNUC__)
#define GLIMMERBOX_PRINTF(fmt_index, first_arg)                                                    \
    __attribute__((format(printf, fmt_index, first_arg)))
#else
#define GLIMMERBOX_PRINTF(fmt_index, first_arg)
#endif

void print_message(const char* format, ...) GLIMMERBOX_PRINTF(1, 2);

// While a capture string is set, messages are appended to it instead of being printed.
// Pass null to print again. Main thread only.
void print_set_capture(std::string* capture);
