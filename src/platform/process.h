// The process's own command line.
#pragma once

// The whole command line as one text, where the system keeps it that way (Windows); null where
// the arguments arrive already split (POSIX argv).
const char* process_command_line();
