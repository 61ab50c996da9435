// Stand-ins for the POSIX calls the tests need, so that the same tests run on Windows too.
#pragma once

#include <cstdio>
#include <string>

// Sets an environment variable for this process, or removes it when `value` is null.
void portable_setenv(const char* name, const char* value);

// A binary stream that reads back the given bytes (what fmemopen gives); null on failure. The
// caller closes it with fclose.
FILE* portable_read_stream(const std::string& bytes);

// A binary stream to write into (what open_memstream gives); null on failure.
FILE* portable_write_stream();

// Closes a stream from portable_write_stream and returns every byte written to it.
std::string portable_written_bytes(FILE* stream);

// Makes a pipe of two descriptors: fds[0] reads, fds[1] writes. Returns 0 on success.
int portable_pipe(int fds[2]);

// Standard input (descriptor 0) replaced, while the object lives, by a pipe that holds `text` and
// then ends; the old standard input comes back when it goes.
class PortableStdin {
  public:
    explicit PortableStdin(const std::string& text);
    ~PortableStdin();
    PortableStdin(const PortableStdin&) = delete;
    PortableStdin& operator=(const PortableStdin&) = delete;
    bool ready() const { return ready_; } // the text is waiting on descriptor 0

  private:
    int saved_ = -1; // the old standard input
    bool ready_ = false;
};

// The driver's own entry point of a plain GL function (one exported by libGL or opengl32 rather
// than loaded through GLEW), for a test that defines the function itself to watch the calls.
void* portable_real_gl_function(const char* name);

// Makes a new, empty folder inside `parent` with a fresh name; returns its path, or an empty
// string on failure.
std::string portable_make_temp_dir(const std::string& parent, const std::string& prefix);
