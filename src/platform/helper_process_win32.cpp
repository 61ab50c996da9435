#include "platform/helper_process.h"

#include "platform/child_start.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <windows.h>

static const size_t HELPER_SAID_BYTES = 16384;

struct HelperProcess {
    HANDLE process;                   // the child; null once waited for
    HANDLE output;                    // our end of its standard output; null when closed
    HANDLE errors;                    // our end of its error output; null when closed
    char said[HELPER_SAID_BYTES + 1]; // the start of its error output, zero-terminated
    size_t said_size;                 // bytes in said
};

static void helper_process_close(HANDLE* handle) {
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
}

// One argument as the C runtime of the child splits its command line: in double quotes, with the
// backslashes before a quote (and at the end) doubled.
static void helper_process_quote(std::string* line, const char* word) {
    line->push_back('"');
    size_t backslashes = 0;
    for (const char* c = word; *c; c++) {
        if (*c == '\\') {
            backslashes++;
            continue;
        }
        line->append(*c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line->push_back(*c);
    }
    line->append(backslashes * 2, '\\');
    line->push_back('"');
}

// Keeps the start of what the program says and drops the rest; never waits.
static void helper_process_drain(HelperProcess* child) {
    while (child->errors) {
        DWORD available = 0;
        if (!PeekNamedPipe(child->errors, nullptr, 0, nullptr, &available, nullptr)) {
            helper_process_close(&child->errors);
            return;
        }
        if (available == 0) return;
        char piece[4096];
        DWORD got = 0;
        if (!ReadFile(child->errors, piece, available < sizeof piece ? available : sizeof piece,
                      &got, nullptr) ||
            got == 0) {
            helper_process_close(&child->errors);
            return;
        }
        size_t room = HELPER_SAID_BYTES - child->said_size;
        size_t take = got < room ? got : room;
        memcpy(child->said + child->said_size, piece, take);
        child->said_size += take;
        child->said[child->said_size] = '\0';
    }
}

HelperProcess* helper_process_start(const char* const* words) {
    char program[MAX_PATH];
    DWORD found = SearchPathA(nullptr, words[0], ".exe", MAX_PATH, program, nullptr);
    if (found == 0 || found >= MAX_PATH) return nullptr;
    std::string line;
    helper_process_quote(&line, program);
    for (const char* const* word = words + 1; *word; word++) {
        line.push_back(' ');
        helper_process_quote(&line, *word);
    }
    HelperProcess* child = static_cast<HelperProcess*>(calloc(1, sizeof(HelperProcess)));
    if (!child) return nullptr;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE output_read = nullptr, output_write = nullptr, errors_read = nullptr,
           errors_write = nullptr;
    std::lock_guard<std::mutex> starting(child_start_lock());
    // A large pipe: a picture is many kilobytes, and the child writes it in one go.
    if (!CreatePipe(&output_read, &output_write, &inherit, 1 << 20)) {
        free(child);
        return nullptr;
    }
    if (!CreatePipe(&errors_read, &errors_write, &inherit, 1 << 14)) {
        CloseHandle(output_read);
        CloseHandle(output_write);
        free(child);
        return nullptr;
    }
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
    CloseHandle(output_write);
    CloseHandle(errors_write);
    if (!made) {
        CloseHandle(output_read);
        CloseHandle(errors_read);
        free(child);
        return nullptr;
    }
    CloseHandle(started.hThread);
    child->process = started.hProcess;
    child->output = output_read;
    child->errors = errors_read;
    return child;
}

int64_t helper_process_read(HelperProcess* child, void* bytes, size_t size, int32_t wait_ms) {
    if (!child->output) return HELPER_PROCESS_END;
    DWORD since = GetTickCount();
    for (;;) {
        DWORD available = 0;
        // A pipe whose writer has gone and that holds nothing more fails the peek: the end.
        if (!PeekNamedPipe(child->output, nullptr, 0, nullptr, &available, nullptr)) {
            helper_process_drain(child);
            helper_process_close(&child->output);
            return HELPER_PROCESS_END;
        }
        if (available > 0) {
            DWORD got = 0;
            DWORD want = DWORD(size < available ? size : available);
            bool read = ReadFile(child->output, bytes, want, &got, nullptr);
            // After the output: what the program said before writing it is in its pipe by now.
            helper_process_drain(child);
            if (!read) {
                helper_process_close(&child->output);
                return HELPER_PROCESS_END;
            }
            return int64_t(got);
        }
        helper_process_drain(child);
        if (int32_t(GetTickCount() - since) >= wait_ms) return 0;
        Sleep(1);
    }
}

const char* helper_process_said(const HelperProcess* child) {
    return child->said;
}

static void helper_process_release(HelperProcess* child) {
    helper_process_close(&child->output);
    helper_process_close(&child->errors);
    helper_process_close(&child->process);
    free(child);
}

int32_t helper_process_finish(HelperProcess* child) {
    DWORD code = 0;
    if (child->process) {
        WaitForSingleObject(child->process, INFINITE);
        GetExitCodeProcess(child->process, &code);
        helper_process_close(&child->process);
    }
    helper_process_drain(child);
    return int32_t(code > 255 ? 255 : code);
}

void helper_process_stop(HelperProcess* child) {
    if (!child) return;
    if (child->process) {
        TerminateProcess(child->process, 1);
        WaitForSingleObject(child->process, 2000);
    }
    helper_process_release(child);
}
