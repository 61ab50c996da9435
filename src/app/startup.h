// Start-up and shutdown: the command line, the settings, the window and GL, the passes, then the
// main loop; afterwards every subsystem released in order.
#pragma once

#include <cstdint>

// Runs start-up, the main loop and shutdown with the arguments after the program name.
// Returns the process exit status.
int startup_run(int32_t argument_count, char** arguments);
