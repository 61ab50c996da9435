/*
 * Runs ffmpeg as a child process and hands its standard output to the caller as decoded audio,
 * behind the table that audio_decoder_default returns. start finds ffmpeg.exe on the search path,
 * builds and quotes the command line from audio_decoder_arguments, and launches the child with one
 * pipe for its output and one for its errors. read polls the output pipe for up to wait_ms,
 * draining the error pipe into `said` on each turn so that a full error pipe cannot stall the
 * child. finish waits for the child to exit and turns its exit code and the kept text into an
 * outcome, while stop kills it. All state lives in the single static win32_decoder, so only one
 * decode runs at a time.
 */
#include "platform/audio_decoder.h"

#include "platform/child_start.h"

#include <cstring>
#include <string>
#include <windows.h>

// The one decoder of the default table.
struct Win32Decoder {
    HANDLE process;   // the ffmpeg child; null when none runs
    HANDLE output;    // our end of its standard output; null when closed
    HANDLE errors;    // our end of its error output; null when closed
    char said[1024];  // the start of what it wrote to its error output, zero-terminated
    size_t said_size; // bytes in said
};
static Win32Decoder win32_decoder = {};

// Nulls the handle after closing it, so stop and finish can close the same handle again without
// harm.
static void win32_decoder_close(HANDLE* handle) {
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
}

// One argument as the C runtime of the child splits its command line: in double quotes, with the
// backslashes before a quote (and at the end) doubled.
static void win32_decoder_quote(std::string* line, const char* word) {
    line->push_back('"');
    size_t backslashes = 0;
    for (const char* c = word; *c; c++) {
        if (*c == '\\') {
            backslashes++;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote: for a\"b, one
        // backslash becomes three, giving a\\\"b.
        line->append(*c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line->push_back(*c);
    }
    line->append(backslashes * 2, '\\');
    line->push_back('"');
}

// Keeps what the program says (the first kilobyte is where the reason is); never waits.
static void win32_decoder_drain_errors(Win32Decoder* decoder) {
    while (decoder->errors) {
        DWORD available = 0;
        if (!PeekNamedPipe(decoder->errors, nullptr, 0, nullptr, &available, nullptr)) {
            win32_decoder_close(&decoder->errors);
            return;
        }
        if (available == 0) return;
        char piece[512];
        DWORD got = 0;
        if (!ReadFile(decoder->errors, piece, available < sizeof piece ? available : sizeof piece,
                      &got, nullptr) ||
            got == 0) {
            win32_decoder_close(&decoder->errors);
            return;
        }
        // Keeps one byte for the terminator. Once said is full, take is 0, so bytes are still read
        // but dropped and the pipe keeps emptying.
        size_t room = sizeof decoder->said - 1 - decoder->said_size;
        size_t take = got < room ? got : room;
        memcpy(decoder->said + decoder->said_size, piece, take);
        decoder->said_size += take;
        decoder->said[decoder->said_size] = '\0';
    }
}

static void win32_decoder_stop(void* context) {
    Win32Decoder* decoder = static_cast<Win32Decoder*>(context);
    win32_decoder_close(&decoder->output);
    win32_decoder_close(&decoder->errors);
    if (decoder->process) {
        TerminateProcess(decoder->process, 1);
        // Waits at most two seconds for the killed child before its handle is closed.
        WaitForSingleObject(decoder->process, 2000);
        win32_decoder_close(&decoder->process);
    }
}

static bool win32_decoder_start(void* context, const char* path, int64_t start_frame) {
    Win32Decoder* decoder = static_cast<Win32Decoder*>(context);
    // Any running child is stopped first, so a second start replaces the first.
    win32_decoder_stop(decoder);
    decoder->said[0] = '\0';
    decoder->said_size = 0;
    char program[MAX_PATH];
    DWORD found = SearchPathA(nullptr, "ffmpeg", ".exe", MAX_PATH, program, nullptr);
    // SearchPathA returns the size it needs when the buffer is too small, so a value of MAX_PATH
    // or more means the path did not fit.
    if (found == 0 || found >= MAX_PATH) return false;
    char storage[8192];
    char* words[24];
    int32_t count =
        audio_decoder_arguments(program, path, start_frame, storage, sizeof storage, words);
    if (count < 0) return false;
    std::string line;
    for (int32_t i = 0; i < count; i++) {
        if (i > 0) line.push_back(' ');
        win32_decoder_quote(&line, words[i]);
    }

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE output_read = nullptr, output_write = nullptr, errors_read = nullptr,
           errors_write = nullptr;
    // Held from pipe creation through CreateProcessA, so any other start that takes this lock
    // waits while these write ends are inheritable.
    std::lock_guard<std::mutex> starting(child_start_lock());
    if (!CreatePipe(&output_read, &output_write, &inherit, 1 << 16)) return false;
    if (!CreatePipe(&errors_read, &errors_write, &inherit, 1 << 12)) {
        CloseHandle(output_read);
        CloseHandle(output_write);
        return false;
    }
    // Only the write ends pass to the child; the read ends stay with this process.
    SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errors_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output_write;
    startup.hStdError = errors_write;
    PROCESS_INFORMATION started = {};
    bool made = CreateProcessA(program, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &started);
    // Closing our copies of the write ends leaves the child as the only writer, so the pipes
    // report their end once it exits.
    CloseHandle(output_write);
    CloseHandle(errors_write);
    if (!made) {
        CloseHandle(output_read);
        CloseHandle(errors_read);
        return false;
    }
    CloseHandle(started.hThread);
    decoder->process = started.hProcess;
    decoder->output = output_read;
    decoder->errors = errors_read;
    return true;
}

static int64_t win32_decoder_read(void* context, void* bytes, size_t size, int32_t wait_ms) {
    Win32Decoder* decoder = static_cast<Win32Decoder*>(context);
    if (!decoder->output) return AUDIO_DECODER_END;
    DWORD since = GetTickCount();
    for (;;) {
        win32_decoder_drain_errors(decoder);
        DWORD available = 0;
        // A pipe whose writer has gone and that holds nothing more fails the peek: the end.
        if (!PeekNamedPipe(decoder->output, nullptr, 0, nullptr, &available, nullptr)) {
            win32_decoder_close(&decoder->output);
            return AUDIO_DECODER_END;
        }
        if (available > 0) {
            DWORD got = 0;
            // Asks for no more than is waiting, so ReadFile returns without blocking.
            DWORD want = DWORD(size < available ? size : available);
            if (!ReadFile(decoder->output, bytes, want, &got, nullptr)) {
                win32_decoder_close(&decoder->output);
                return AUDIO_DECODER_END;
            }
            return int64_t(got);
        }
        // The unsigned subtraction still gives elapsed time when the tick count wraps. With a
        // wait_ms of 0, the pipe is checked once before 0 is returned.
        if (int32_t(GetTickCount() - since) >= wait_ms) return 0;
        Sleep(1);
    }
}

static AudioDecoderOutcome win32_decoder_finish(void* context) {
    Win32Decoder* decoder = static_cast<Win32Decoder*>(context);
    DWORD code = 0;
    if (decoder->process) {
        // Blocks until the child exits; stop is the way to end a child that has not finished.
        WaitForSingleObject(decoder->process, INFINITE);
        GetExitCodeProcess(decoder->process, &code);
        win32_decoder_close(&decoder->process);
    }
    // Drains after the exit so that the child's last error text is kept.
    win32_decoder_drain_errors(decoder);
    win32_decoder_close(&decoder->output);
    win32_decoder_close(&decoder->errors);
    // Exit codes above 255, such as 0xC0000005, are passed on as 255.
    return audio_decoder_outcome(decoder->said, int32_t(code > 255 ? 255 : code));
}

const AudioDecoder* audio_decoder_default() {
    static const AudioDecoder table = {
        "ffmpeg",           &win32_decoder,       win32_decoder_start,
        win32_decoder_read, win32_decoder_finish, win32_decoder_stop};
    return &table;
}
