// A helper program run as a child process whose standard output we read as it goes: the ffmpeg
// that decodes video pictures, and the one behind audio_decoder that decodes a song. Any number
// may run at once, and each is read from one thread of its own choosing.
#pragma once

#include <cstddef>
#include <cstdint>

struct HelperProcess;

// read's result once the program's output has ended.
inline constexpr int64_t HELPER_PROCESS_END = -1;

// Starts `words[0]`, looked for on the search path, with the words after it (a null ends them),
// standard input from nothing and its standard and error output on pipes. Null, with nothing left
// running, when it cannot be found or started.
HelperProcess* helper_process_start(const char* const* words);

// Reads up to `size` bytes of its standard output, waiting at most `wait_ms` for the first, and
// keeps what it said on its error output meanwhile. Returns the byte count, 0 when none came in
// time, or HELPER_PROCESS_END.
int64_t helper_process_read(HelperProcess* child, void* bytes, size_t size, int32_t wait_ms);

// The start of what it wrote to its error output (up to 16 KiB; the rest is read and dropped),
// zero-terminated. Grows as read and finish are called.
const char* helper_process_said(const HelperProcess* child);

// After read gave HELPER_PROCESS_END: waits for the program to exit and returns its exit status
// (128 and up: it was ended by a signal). What it said stays readable until stop.
int32_t helper_process_finish(HelperProcess* child);

// Ends the program now unless finish waited for it, and releases the record. Null is harmless.
void helper_process_stop(HelperProcess* child);
