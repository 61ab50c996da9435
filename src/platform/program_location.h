// Where the running program is, and how this system writes a list of folders in one variable.
#pragma once

#include <cstdint>

// Writes the full path of the running executable to `out` (a buffer of `capacity` bytes, zero
// terminated) and returns its length; 0, with `out` empty, when the system cannot say or the
// path does not fit.
uint32_t program_location_executable(char* out, uint32_t capacity);

// The byte that separates folders in a list such as PATH: ':' or ';'.
char program_location_list_separator();
