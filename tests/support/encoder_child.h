// Stand-in encoders for the tests of the encoder and the frame writer: command lines whose
// program behaves as told, on every system (a shell on POSIX; this test program itself on
// Windows, where there are no shell tools).
#pragma once

#include <string>

// A command line whose program waits a moment, copies its standard input into `out` (unless it
// is empty: then it exits at once without reading) and exits with `status`.
std::string encoder_child_command(const std::string& out, int status);

// A command line whose program never reads its input and never exits by itself.
std::string encoder_child_hanging_command();
