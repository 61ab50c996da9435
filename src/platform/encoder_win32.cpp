#include "platform/encoder.h"

#include "platform/child_start.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <windows.h>

// _popen hides the child's handle (no bounded wait, no way to end it) and its pipe blocks every
// write. The command shell is started here as _popen would start it, with the pipe's end made
// non-blocking and the shell put in a job, so that ending the job also ends the encoder it runs.
struct EncoderJob {
    HANDLE process; // the command shell; null: the slot is free
    HANDLE job;     // holds the shell and every process it starts
};
static EncoderJob encoder_jobs[8];

static EncoderJob* encoder_job_of(const Encoder* encoder) {
    for (EncoderJob& slot : encoder_jobs)
        if (slot.process && slot.process == HANDLE(encoder->process)) return &slot;
    return nullptr;
}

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

// An inheritable copy of one of our standard handles, or null when there is none.
static HANDLE encoder_inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!handle || handle == INVALID_HANDLE_VALUE) return nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

bool encoder_start(Encoder* encoder, const char* command_line) {
    *encoder = {};
    EncoderJob* slot = nullptr;
    for (EncoderJob& free_slot : encoder_jobs)
        if (!free_slot.process && !slot) slot = &free_slot;
    if (!slot || !encoder_program_exists(command_line)) return false;

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE child_input = nullptr, our_end = nullptr;
    std::unique_lock<std::mutex> starting(child_start_lock());
    if (!CreatePipe(&child_input, &our_end, &inherit, 1 << 16)) return false;
    SetHandleInformation(our_end, HANDLE_FLAG_INHERIT, 0);
    // Writes take what fits in the pipe and return at once; encoder_write waits between them.
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    SetNamedPipeHandleState(our_end, &mode, nullptr, nullptr);

    char shell[MAX_PATH] = "cmd.exe";
    DWORD got = GetEnvironmentVariableA("COMSPEC", shell, MAX_PATH);
    if (got == 0 || got >= MAX_PATH) strcpy(shell, "cmd.exe");
    std::string line = std::string("\"") + shell + "\" /c " + command_line;

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input;
    // The encoder's messages go where ours go; our own handles may not be inheritable.
    startup.hStdOutput = encoder_inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = encoder_inheritable(GetStdHandle(STD_ERROR_HANDLE));
    PROCESS_INFORMATION started = {};
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    bool made = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &started);
    CloseHandle(child_input);
    if (startup.hStdOutput) CloseHandle(startup.hStdOutput);
    if (startup.hStdError) CloseHandle(startup.hStdError);
    starting.unlock();
    if (!made) {
        CloseHandle(our_end);
        if (job) CloseHandle(job);
        return false;
    }
    if (job && !AssignProcessToJobObject(job, started.hProcess)) {
        CloseHandle(job);
        job = nullptr; // stopping then ends the shell only; the encoder sees its input end
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    *slot = {started.hProcess, job};
    encoder->process = intptr_t(started.hProcess);
    encoder->input = intptr_t(our_end);
    encoder->running = 1;
    encoder->input_open = 1;
    return true;
}

int64_t encoder_write(Encoder* encoder, const void* bytes, size_t size, int32_t wait_ms) {
    if (!encoder->running || !encoder->input_open) return ENCODER_GONE;
    HANDLE pipe = HANDLE(encoder->input);
    const char* next = static_cast<const char*>(bytes);
    size_t written = 0;
    DWORD idle_since = GetTickCount();
    while (written < size) {
        // Small pieces: a non-blocking pipe takes a piece only when all of it fits.
        DWORD piece = DWORD(size - written < 4096 ? size - written : 4096);
        DWORD took = 0;
        // A pipe whose reader has gone fails the write; this system raises no signal for it.
        if (!WriteFile(pipe, next + written, piece, &took, nullptr)) return ENCODER_GONE;
        if (took > 0) {
            written += took;
            idle_since = GetTickCount();
            continue;
        }
        if (int32_t(GetTickCount() - idle_since) >= wait_ms) break;
        // The encoder has not read yet: look again shortly, unless it has exited meanwhile.
        if (WaitForSingleObject(HANDLE(encoder->process), 2) == WAIT_OBJECT_0) return ENCODER_GONE;
    }
    return int64_t(written);
}

void encoder_end_input(Encoder* encoder) {
    if (!encoder->input_open) return;
    encoder->input_open = 0;
    CloseHandle(HANDLE(encoder->input));
    encoder->input = 0;
}

// The shell's exit status is the encoder's; a crash shows as an exception code above 255.
static int32_t encoder_reap(Encoder* encoder) {
    EncoderJob* slot = encoder_job_of(encoder);
    DWORD code = 0;
    GetExitCodeProcess(HANDLE(encoder->process), &code);
    CloseHandle(HANDLE(encoder->process));
    if (slot) {
        if (slot->job) CloseHandle(slot->job);
        *slot = {};
    }
    encoder->running = 0;
    encoder->process = 0;
    return code > 255 ? ENCODER_SIGNALLED : int32_t(code);
}

int32_t encoder_wait(Encoder* encoder, int32_t wait_ms) {
    if (!encoder->running) return ENCODER_NOT_RUNNING;
    DWORD waited = WaitForSingleObject(HANDLE(encoder->process), DWORD(wait_ms < 0 ? 0 : wait_ms));
    if (waited != WAIT_OBJECT_0) return ENCODER_STILL_RUNNING;
    encoder_end_input(encoder);
    return encoder_reap(encoder);
}

int32_t encoder_stop(Encoder* encoder) {
    if (!encoder->running) return ENCODER_NOT_RUNNING;
    // Asked by the end of its input first, as an encoder that finishes its file wants.
    encoder_end_input(encoder);
    if (WaitForSingleObject(HANDLE(encoder->process), 1000) == WAIT_OBJECT_0)
        return encoder_reap(encoder);
    EncoderJob* slot = encoder_job_of(encoder);
    if (slot && slot->job)
        TerminateJobObject(slot->job, 1);
    else
        TerminateProcess(HANDLE(encoder->process), 1);
    WaitForSingleObject(HANDLE(encoder->process), 1000);
    encoder_reap(encoder);
    return ENCODER_STOPPED;
}

bool encoder_quote_argument(const char* word, char* quoted, size_t capacity) {
    // The line goes through the command shell, which expands %NAME% even inside quotes, and a
    // Windows path never holds a double quote.
    if (strchr(word, '"') || strchr(word, '%')) return false;
    size_t length = strlen(word);
    size_t trailing = 0;
    while (trailing < length && word[length - 1 - trailing] == '\\')
        trailing++;
    // Backslashes right before the closing quote are doubled so that they stay backslashes.
    if (length + trailing + 3 > capacity) return false;
    quoted[0] = '"';
    memcpy(quoted + 1, word, length);
    memset(quoted + 1 + length, '\\', trailing);
    quoted[1 + length + trailing] = '"';
    quoted[2 + length + trailing] = '\0';
    return true;
}

bool encoder_read_output(const char* command_line, char* output, size_t capacity, int32_t wait_ms) {
    if (capacity > 0) output[0] = '\0';
    if (!encoder_program_exists(command_line)) return false;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE our_end = nullptr, child_output = nullptr;
    std::unique_lock<std::mutex> starting(child_start_lock());
    if (!CreatePipe(&our_end, &child_output, &inherit, 1 << 16)) return false;
    SetHandleInformation(our_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE nothing =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);

    char shell[MAX_PATH] = "cmd.exe";
    DWORD got = GetEnvironmentVariableA("COMSPEC", shell, MAX_PATH);
    if (got == 0 || got >= MAX_PATH) strcpy(shell, "cmd.exe");
    std::string line = std::string("\"") + shell + "\" /c " + command_line;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = child_output;
    startup.hStdError = nothing;
    PROCESS_INFORMATION started = {};
    bool made = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &started);
    CloseHandle(child_output);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
    starting.unlock();
    if (!made) {
        CloseHandle(our_end);
        return false;
    }
    CloseHandle(started.hThread);

    // Reads only what the pipe holds, so that a program that hangs cannot hold us past the bound.
    size_t used = 0;
    ULONGLONG deadline = GetTickCount64() + ULONGLONG(wait_ms > 0 ? wait_ms : 0);
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(our_end, nullptr, 0, nullptr, &available, nullptr)) break; // closed
        if (available > 0) {
            char chunk[4096];
            DWORD read = 0;
            if (!ReadFile(our_end, chunk, available < sizeof chunk ? available : sizeof chunk,
                          &read, nullptr))
                break;
            for (DWORD i = 0; i < read && used + 1 < capacity; i++)
                output[used++] = chunk[i];
            if (capacity > 0) output[used] = '\0';
            continue;
        }
        if (GetTickCount64() >= deadline) {
            TerminateProcess(started.hProcess, 1);
            break;
        }
        Sleep(5);
    }
    CloseHandle(our_end);
    WaitForSingleObject(started.hProcess, 1000);
    CloseHandle(started.hProcess);
    return true;
}
