// A file opened for reading or writing with a 64-bit position and size, used through four
// installed operations so that a byte buffer in memory can stand in for the file.
#pragma once

#include "base/dynarray.h"

#include <cstdint>
#include <cstdio>

// True on a little-endian host. Files of the program's own are little-endian, MIDI fields are
// big-endian; this one flag decides whether values are byte-reversed on the way.
extern const bool host_little_endian;

struct FileStream {
    FILE* file;        // the open file, opened and owned by the caller; null for a memory stream
    uint64_t position; // bytes, the current offset
    uint64_t size;     // bytes, measured at open and raised by writes past the end
    // Reads up to n bytes, never past `size`; returns the bytes read.
    uint64_t (*read)(FileStream* stream, void* buffer, uint64_t n);
    // Writes n bytes; returns the bytes written.
    uint64_t (*write)(FileStream* stream, const void* data, uint64_t n);
    // Moves to an absolute offset; returns 0 on success.
    int32_t (*seek)(FileStream* stream, uint64_t offset);
    // Closes the file (a memory stream has nothing to close); returns 0 on success.
    int32_t (*close)(FileStream* stream);
    DynArray* memory; // bytes of a memory stream, not owned; null for a file
};

// Takes the size of the caller's open `file`, rewinds it and installs the file operations. Only
// a regular file has a size; a folder, device or pipe counts as empty. False only when there is no
// file.
bool file_stream_open(FileStream* stream);

// Makes `stream` read and write the bytes of `buffer` (element size 1) instead of a file. Writes
// past the end grow an owned buffer; a borrowed one (a view) only takes what fits in its count.
void file_stream_open_memory(FileStream* stream, DynArray* buffer);

// Reads the whole file at `path` into a new heap block of exactly its size (no terminator; an
// empty file gives a block of one unused byte). Stores the size through `size` when given.
// Returns null when the file cannot be opened, is no regular file (a folder or a pipe, refused
// before opening) or is too large to allocate. The caller frees.
void* read_whole_file(const char* path, uint64_t* size);

// Reverses the order of n bytes in place (one scalar of n bytes).
void file_stream_reverse_bytes(void* bytes, uint32_t n);
