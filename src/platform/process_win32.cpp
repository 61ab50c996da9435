/*
 * Returns the whole command line, as Windows keeps it in one text.
 */
#include "platform/process.h"

#include <windows.h>

const char* process_command_line() {
    return GetCommandLineA();
}
