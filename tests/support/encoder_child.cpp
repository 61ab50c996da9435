#include "support/encoder_child.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The behaviour rides on the command line after this marker: "<status>", "<status> <file>" or
// "hang". The test program started so plays the encoder before any test runs, then exits.
static const char encoder_child_marker[] = " GLIMMERBOX_ENCODER_CHILD ";

static int encoder_child_main() {
    const char* marked = strstr(GetCommandLineA(), encoder_child_marker);
    if (!marked) return 0;
    const char* behaviour = marked + strlen(encoder_child_marker);
    if (strcmp(behaviour, "hang") == 0) {
        Sleep(INFINITE);
        _exit(1);
    }
    char* file = nullptr;
    int status = int(strtol(behaviour, &file, 10));
    if (*file == ' ') {
        Sleep(200);
        _setmode(_fileno(stdin), _O_BINARY);
        FILE* out = fopen(file + 1, "wb");
        char chunk[65536];
        size_t got;
        while (out && (got = fread(chunk, 1, sizeof chunk, stdin)) > 0)
            fwrite(chunk, 1, got, out);
        if (out) fclose(out);
    }
    _exit(status);
}
static const int encoder_child = encoder_child_main();

static std::string encoder_child_self(const std::string& behaviour) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    return self + std::string(encoder_child_marker) + behaviour;
}

std::string encoder_child_command(const std::string& out, int status) {
    std::string behaviour = std::to_string(status);
    if (!out.empty()) behaviour += " " + out;
    return encoder_child_self(behaviour);
}

std::string encoder_child_hanging_command() {
    return encoder_child_self("hang");
}
#else
std::string encoder_child_command(const std::string& out, int status) {
    if (out.empty()) return "sh -c 'exit " + std::to_string(status) + "'";
    return "sh -c 'sleep 0.2; cat > \"$0\"; exit " + std::to_string(status) + "' '" + out + "'";
}

std::string encoder_child_hanging_command() {
    return "sh -c 'exec sleep 3600'";
}
#endif
