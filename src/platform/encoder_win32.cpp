#include "platform/encoder.h"

#include <cstdio>
#include <cstring>
#include <windows.h>

// The record keeps 32-bit numbers; the pipe's FILE lives here, in the slot that `process` names.
static FILE* encoder_streams[8];

// Finds the program the command line starts with the way the command shell would (the
// program's folder, the working folder, the system folders, then PATH), so that a missing
// encoder is known before the shell is started. The first word ends at an unquoted blank; its
// quotes are dropped and backslashes are ordinary path separators here.
static bool encoder_program_exists(const char* command_line) {
    while (*command_line == ' ' || *command_line == '\t')
        command_line++;
    char program[MAX_PATH];
    size_t length = 0;
    bool quoted = false;
    for (const char* c = command_line; *c && (quoted || (*c != ' ' && *c != '\t')); c++) {
        if (*c == '"') {
            quoted = !quoted;
            continue;
        }
        if (length + 1 == sizeof program) return false;
        program[length++] = *c;
    }
    if (length == 0) return false;
    program[length] = '\0';
    char path[MAX_PATH];
    DWORD found = SearchPathA(nullptr, program, ".exe", MAX_PATH, path, nullptr);
    return found > 0 && found < MAX_PATH;
}

bool encoder_start(Encoder* encoder, const char* command_line) {
    encoder->running = 0;
    int32_t slot = 0;
    while (slot < 8 && encoder_streams[slot])
        slot++;
    if (slot == 8 || !encoder_program_exists(command_line)) return false;
    // The frames are binary: no line-end translation on the way to the encoder.
    FILE* stream = _popen(command_line, "wb");
    if (!stream) return false;
    encoder_streams[slot] = stream;
    encoder->process = slot;
    encoder->input = _fileno(stream);
    encoder->running = 1;
    return true;
}

bool encoder_write(Encoder* encoder, const void* bytes, size_t size) {
    if (!encoder->running) return false;
    FILE* stream = encoder_streams[encoder->process];
    // A pipe whose reader has gone fails the write; this system raises no signal for it.
    return fwrite(bytes, 1, size, stream) == size && fflush(stream) == 0;
}

int encoder_close(Encoder* encoder) {
    if (!encoder->running) return -1;
    encoder->running = 0;
    FILE* stream = encoder_streams[encoder->process];
    encoder_streams[encoder->process] = nullptr;
    // Waits for the shell, whose exit status is the encoder's.
    return _pclose(stream);
}
