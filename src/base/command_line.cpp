#include "base/command_line.h"

#include <cstdlib>
#include <cstring>

// Finds where the arguments begin: just after the first pair of consecutive unquoted spaces.
// Bytes inside quotes are passed over when deciding whether two spaces are consecutive.
static const char* command_line_arguments_start(const char* text) {
    bool quoted = false;
    bool previous_space = false;
    for (const char* p = text; *p; p++) {
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        bool space = *p == ' ';
        if (space && previous_space) return p + 1;
        previous_space = space;
    }
    return nullptr;
}

int32_t split_command_line(const char* command_line, char*** arguments) {
    *arguments = nullptr;
    const char* start = command_line_arguments_start(command_line);
    if (!start) return 0;

    int32_t count = 1;
    bool quoted = false;
    for (const char* p = start; *p; p++) {
        if (*p == '"')
            quoted = !quoted;
        else if (*p == ' ' && !quoted)
            count++;
    }

    char** list = static_cast<char**>(malloc(sizeof(char*) * static_cast<size_t>(count)));
    const char* piece = start;
    int32_t index = 0;
    quoted = false;
    for (const char* p = start;; p++) {
        if (*p == '"') quoted = !quoted;
        if (*p == '\0' || (*p == ' ' && !quoted)) {
            size_t length = static_cast<size_t>(p - piece);
            list[index] = static_cast<char*>(malloc(length + 1));
            memcpy(list[index], piece, length);
            list[index][length] = '\0';
            index++;
            if (*p == '\0') break;
            piece = p + 1;
        }
    }
    *arguments = list;
    return count;
}

void command_line_free(int32_t count, char** arguments) {
    for (int32_t i = 0; i < count; i++)
        free(arguments[i]);
    free(arguments);
}

CommandLineRequest command_line_request(int32_t count, char* const* arguments) {
    if (count < 1) return COMMAND_LINE_RUN;
    if (strcmp(arguments[0], "--help") == 0 || strcmp(arguments[0], "-h") == 0)
        return COMMAND_LINE_HELP;
    if (strcmp(arguments[0], "--version") == 0) return COMMAND_LINE_VERSION;
    return COMMAND_LINE_RUN;
}

int32_t command_line_start_frame(int32_t count, char* const* arguments) {
    if (count <= 4) return 0;
    long value = strtol(arguments[4], nullptr, 0);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}
