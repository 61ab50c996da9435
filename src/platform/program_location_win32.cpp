#include "platform/program_location.h"

#include <windows.h>

uint32_t program_location_executable(char* out, uint32_t capacity) {
    if (capacity == 0) return 0;
    // The ANSI form, as every path the program opens goes through the C library's ANSI calls.
    DWORD length = GetModuleFileNameA(nullptr, out, capacity);
    if (length == 0 || length >= capacity) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<uint32_t>(length);
}

char program_location_list_separator() {
    return ';';
}
