// Long shader builds: a text with N options builds 2^N programs, which can take minutes. While
// one runs, the program still hears a quit request (closing the window, Ctrl+C, SIGTERM) and
// stops the build at once; on a terminal a build longer than a second shows one updating line.
#pragma once

#include <cstdint>

// Hands the shader loader the follower below for every later build (start-up calls it).
void build_progress_install();
