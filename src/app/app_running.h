// Whether the program runs: cleared once by the quit event, it ends the main loop and the console
// reader. Safe from any thread (release on change, acquire on test).
#pragma once

// True from start-up until app_running_stop.
bool app_running();

// Asks the main loop and the console reader to end.
void app_running_stop();

// Marks the program running again (a new run in the same process, as tests make).
void app_running_start();
