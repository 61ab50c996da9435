// Threads.
#pragma once

// Starts `entry` on a new detached thread. Nobody waits for it; it ends with the process.
// Returns false when no thread could be made.
bool thread_start_detached(void (*entry)());
