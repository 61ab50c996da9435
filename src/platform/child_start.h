// Starting child processes on Windows without handing them each other's pipes. A child made with
// inheritance inherits every handle that is inheritable at that moment, whichever thread made it:
// a video's reader starting ffmpeg while the main thread starts the encoder would give the
// encoder the write end of the reader's pipe, and the reader would then not see its child's end
// until the encoder ends. So every start takes this lock from making its child's ends
// inheritable until it has closed them. (POSIX pipes are made close-on-exec instead.)
#pragma once

#include <mutex>

// The one lock of every start; held for the few calls of a start only.
std::mutex& child_start_lock();
