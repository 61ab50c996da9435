#include "support/portable.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

void portable_setenv(const char* name, const char* value) {
#ifdef _WIN32
    // An empty value removes the variable here, as it does for the system's own calls.
    _putenv_s(name, value ? value : "");
    SetEnvironmentVariableA(name, value);
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// An anonymous file, removed when it is closed.
static FILE* portable_temporary_file() {
#ifdef _WIN32
    static std::atomic<unsigned> serial{0};
    std::string path = (std::filesystem::temp_directory_path() /
                        ("glimmerbox-stream-" + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(serial.fetch_add(1)) + ".tmp"))
                           .string();
    // "D": deleted on close.
    return fopen(path.c_str(), "w+bD");
#else
    return tmpfile();
#endif
}

FILE* portable_read_stream(const std::string& bytes) {
    FILE* file = portable_temporary_file();
    if (!file) return nullptr;
    if (fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fflush(file) != 0) {
        fclose(file);
        return nullptr;
    }
    rewind(file);
    return file;
}

FILE* portable_write_stream() {
    return portable_temporary_file();
}

std::string portable_written_bytes(FILE* stream) {
    std::string bytes;
    if (!stream) return bytes;
    fflush(stream);
    rewind(stream);
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, stream)) > 0)
        bytes.append(chunk, got);
    fclose(stream);
    return bytes;
}

int portable_pipe(int fds[2]) {
#ifdef _WIN32
    return _pipe(fds, 1 << 16, _O_BINARY);
#else
    return pipe(fds);
#endif
}

PortableStdin::PortableStdin(const std::string& text) {
    int fds[2];
    if (portable_pipe(fds) != 0) return;
    saved_ = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    // The texts are far below a pipe's buffer, so the write does not wait for a reader.
    ready_ = write(fds[1], text.data(), unsigned(text.size())) == int(text.size());
    close(fds[1]); // end of input after the text
}

PortableStdin::~PortableStdin() {
    if (saved_ < 0) return;
    dup2(saved_, 0);
    close(saved_);
}

void* portable_real_gl_function(const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("opengl32.dll"), name));
#else
    return dlsym(RTLD_NEXT, name);
#endif
}

std::string portable_make_temp_dir(const std::string& parent, const std::string& prefix) {
    static std::atomic<unsigned> serial{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = prefix +
                           std::to_string(static_cast<unsigned long long>(stamp) % 1000000) + "-" +
                           std::to_string(serial.fetch_add(1));
        std::filesystem::path path = std::filesystem::path(parent) / name;
        std::error_code error;
        // create_directory reports false, without an error, when the folder already exists.
        if (std::filesystem::create_directory(path, error)) return path.string();
        if (error) return "";
    }
    return "";
}
