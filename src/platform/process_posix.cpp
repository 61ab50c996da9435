#include "platform/process.h"

const char* process_command_line() {
    // POSIX hands the arguments over already split (argv).
    return nullptr;
}
