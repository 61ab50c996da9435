#include "core/console_mailbox.h"

char console_line[CONSOLE_LINE_MAX + 1];
std::atomic<bool> console_line_ready{false};
std::atomic<bool> app_running{true};
