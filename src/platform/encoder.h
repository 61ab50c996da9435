// The external video encoder: a child process started from a command line, fed raw frames
// through a pipe to its standard input.
//
// The command line is run without a shell: it is split into words the way a POSIX shell splits
// one (blanks separate words; double and single quotes group and are removed; a backslash keeps
// the next character) and no expansion, redirection or operator is applied. The first word is
// looked up on the search path.
#pragma once

#include <cstddef>
#include <cstdint>

struct Encoder {
    int32_t process; // child process id; valid while running
    int32_t input;   // write end of the pipe to the child's standard input; valid while running
    uint8_t running; // set by encoder_start, cleared by encoder_close; all zeros is "not started"
};

// Starts the command line with a pipe to its standard input. Returns false, with nothing left
// running, when the line is empty or badly quoted, or the program cannot be found or started.
// A write to an encoder that has gone away then fails instead of raising SIGPIPE.
bool encoder_start(Encoder* encoder, const char* command_line);

// Writes all `size` bytes to the encoder, blocking while the pipe is full. Returns false when the
// encoder is not running or not everything could be written (it exited or closed its input).
bool encoder_write(Encoder* encoder, const void* bytes, size_t size);

// Closes the pipe and waits for the encoder to finish. Returns its exit status, or -1 when it was
// not running or did not exit normally.
int encoder_close(Encoder* encoder);

// Splits `command_line` into at most `max_words` words. Each word is written zero-terminated into
// `storage` (strlen(command_line) + 1 bytes always suffice) and pointed at from `words`. Returns
// the number of words, or -1 on an unterminated quote, a trailing backslash or too many words.
int32_t encoder_split_command_line(const char* command_line, char* storage, char** words,
                                   int32_t max_words);
