// Watching folders for changes to the files in them: the thin layer under reload on save.
//
// A backend watches whole folders, so that a file replaced by renaming another over it, or
// deleted and made again, is seen as well as one written in place. poll never blocks and reports
// the name of each entry of a watched folder that was created, written, renamed to or from, or
// deleted since the last poll; one save may report a name several times. Main thread only; no
// backend starts a thread. Watching reads nothing and changes nothing on disk.
#pragma once

// One change: `folder` as it was given to add_folder, `name` the entry in it. An empty name
// means the backend lost track: any file of that folder may have changed.
using FileWatchChanged = void (*)(void* user, const char* folder, const char* name);

struct FileWatch {
    const char* name; // backend name, for diagnostics
    void* context;    // backend state, owned by the backend, passed to every operation
    // Starts watching a folder ("." for the working folder); one already watched costs nothing.
    // False when it cannot be watched (no such folder, or no watch service).
    bool (*add_folder)(void* context, const char* folder);
    // Reports every change since the last poll through `changed`; never blocks.
    void (*poll)(void* context, FileWatchChanged changed, void* user);
};

// The platform's backend (inotify on Linux); it lives for the whole run.
const FileWatch* file_watch_default();
