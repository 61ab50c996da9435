#include "formats/file_stream.h"

#include "platform/files.h"

#include <bit>
#include <cstdlib>
#include <cstring>

const bool host_little_endian = std::endian::native == std::endian::little;

// ---- File operations ----------------------------------------------------------------------------

static uint64_t file_stream_file_read(FileStream* stream, void* buffer, uint64_t n) {
    uint64_t left = stream->position < stream->size ? stream->size - stream->position : 0;
    if (n > left) n = left;
    uint64_t got = n == 0 ? 0 : fread(buffer, 1, static_cast<size_t>(n), stream->file);
    stream->position += got;
    return got;
}

static uint64_t file_stream_file_write(FileStream* stream, const void* data, uint64_t n) {
    uint64_t put = n == 0 ? 0 : fwrite(data, 1, static_cast<size_t>(n), stream->file);
    stream->position += put;
    if (stream->position > stream->size) stream->size = stream->position;
    return put;
}

static int32_t file_stream_file_seek(FileStream* stream, uint64_t offset) {
    int32_t result = files_seek(stream->file, static_cast<int64_t>(offset), SEEK_SET);
    stream->position = offset;
    return result;
}

static int32_t file_stream_file_close(FileStream* stream) {
    return fclose(stream->file);
}

bool file_stream_open(FileStream* stream) {
    if (!stream->file) return false;
    stream->position = 0;
    files_seek(stream->file, 0, SEEK_END);
    int64_t end = files_tell(stream->file);
    // A folder reports an end offset of 2^63 - 1 on some file systems; it holds no bytes to read.
    if (!files_is_regular(stream->file)) end = 0;
    stream->size = end < 0 ? 0 : static_cast<uint64_t>(end);
    if (stream->size != 0) files_seek(stream->file, 0, SEEK_SET);
    stream->read = file_stream_file_read;
    stream->write = file_stream_file_write;
    stream->seek = file_stream_file_seek;
    stream->close = file_stream_file_close;
    stream->memory = nullptr;
    return true;
}

// ---- Memory operations --------------------------------------------------------------------------

static uint64_t file_stream_memory_read(FileStream* stream, void* buffer, uint64_t n) {
    uint64_t left = stream->position < stream->size ? stream->size - stream->position : 0;
    if (n > left) n = left;
    if (n != 0) memcpy(buffer, stream->memory->data + stream->position, static_cast<size_t>(n));
    stream->position += n;
    return n;
}

static uint64_t file_stream_memory_write(FileStream* stream, const void* data, uint64_t n) {
    DynArray* bytes = stream->memory;
    if (bytes->capacity != DYNARRAY_BORROWED && (stream->position > UINT32_MAX || n > UINT32_MAX))
        return 0; // an array counts in 32 bits
    uint64_t end = stream->position + n;
    if (bytes->capacity == DYNARRAY_BORROWED) {
        uint64_t room = stream->position < bytes->count ? bytes->count - stream->position : 0;
        if (n > room) n = room;
    } else if (end > bytes->count) {
        if (end > UINT32_MAX) return 0;
        uint32_t old_count = bytes->count;
        bytes->count = static_cast<uint32_t>(end);
        dynarray_reserve(bytes);
        // A seek past the end leaves a gap; it reads as zeros, as in a file.
        if (stream->position > old_count)
            memset(bytes->data + old_count, 0, static_cast<size_t>(stream->position - old_count));
    }
    if (n != 0) memcpy(bytes->data + stream->position, data, static_cast<size_t>(n));
    stream->position += n;
    if (stream->position > stream->size) stream->size = stream->position;
    return n;
}

static int32_t file_stream_memory_seek(FileStream* stream, uint64_t offset) {
    stream->position = offset;
    return 0;
}

static int32_t file_stream_memory_close(FileStream* stream) {
    return 0;
}

void file_stream_open_memory(FileStream* stream, DynArray* buffer) {
    stream->file = nullptr;
    stream->position = 0;
    stream->size = buffer->count;
    stream->read = file_stream_memory_read;
    stream->write = file_stream_memory_write;
    stream->seek = file_stream_memory_seek;
    stream->close = file_stream_memory_close;
    stream->memory = buffer;
}

// ---- Whole files --------------------------------------------------------------------------------

void* read_whole_file(const char* path, uint64_t* size) {
    FileStream stream = {};
    // Anything but a regular file is refused before it is opened: a pipe would block here.
    stream.file = files_open_regular(path);
    if (!file_stream_open(&stream)) return nullptr;
    // A folder opens on some systems; like a file too large for memory, it cannot be read.
    bool readable = files_is_regular(stream.file) && stream.size < SIZE_MAX;
    void* block =
        readable ? malloc(stream.size == 0 ? 1 : static_cast<size_t>(stream.size)) : nullptr;
    if (!block) {
        stream.close(&stream);
        return nullptr;
    }
    // A file that shrank since its size was taken gives what it still holds.
    uint64_t got = stream.read(&stream, block, stream.size);
    stream.close(&stream);
    if (size) *size = got;
    return block;
}

void file_stream_reverse_bytes(void* bytes, uint32_t n) {
    uint8_t* b = static_cast<uint8_t*>(bytes);
    for (uint32_t i = 0; i < n / 2; i++) {
        uint8_t t = b[i];
        b[i] = b[n - 1 - i];
        b[n - 1 - i] = t;
    }
}
