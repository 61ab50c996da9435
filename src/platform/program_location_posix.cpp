#include "platform/program_location.h"

#include <unistd.h>

uint32_t program_location_executable(char* out, uint32_t capacity) {
    if (capacity == 0) return 0;
    out[0] = '\0';
    // Linux names the executable here; other systems without it simply have no share folder.
    ssize_t length = readlink("/proc/self/exe", out, capacity);
    if (length <= 0 || static_cast<uint32_t>(length) >= capacity) {
        out[0] = '\0';
        return 0;
    }
    out[length] = '\0';
    return static_cast<uint32_t>(length);
}

char program_location_list_separator() {
    return ':';
}
