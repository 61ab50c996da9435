// Folder watching through inotify: one descriptor, read without blocking from the main loop.
#include "platform/file_watch.h"

#include "base/dynarray.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

// One watched folder, by its path. Two spellings of one folder share the kernel's watch
// descriptor. When the folder at the path is removed or moved away the kernel's watch goes (or
// would follow the folder to its new place), so the entry waits without one, and each poll
// tries the path again until a folder is there.
struct InotifyFolder {
    int descriptor; // inotify watch descriptor; -1 while no folder of this path is watched
    char* folder;   // malloc'd, owned: the folder as given to add_folder
};

struct InotifyWatch {
    int fd;           // the inotify instance, -1 until the first folder is added
    DynArray folders; // InotifyFolder
};

static InotifyWatch inotify_watch = {-1, {nullptr, 0, sizeof(InotifyFolder), 0}};

// What editors' saves do to a folder entry: write in place (modify, close), replace by rename
// (moved to), delete and create, or touch (attributes); and the folder itself going away.
static const uint32_t inotify_events = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE |
                                       IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                       IN_MOVE_SELF;

static int inotify_watch_path(InotifyWatch* watch, const char* folder) {
    if (watch->fd < 0) watch->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->fd < 0) return -1;
    return inotify_add_watch(watch->fd, folder, inotify_events | IN_ONLYDIR);
}

static bool inotify_add_folder(void* context, const char* folder) {
    InotifyWatch* watch = static_cast<InotifyWatch*>(context);
    for (uint32_t i = 0; i < watch->folders.count; i++) {
        const InotifyFolder* entry = dynarray_at<InotifyFolder>(&watch->folders, i);
        if (strcmp(entry->folder, folder) == 0) return entry->descriptor >= 0;
    }
    // A folder that is not there yet is kept too: poll watches it once it exists.
    int descriptor = inotify_watch_path(watch, folder);
    if (watch->fd < 0) return false;
    size_t length = strlen(folder);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy) {
        if (descriptor >= 0) inotify_rm_watch(watch->fd, descriptor);
        return false;
    }
    memcpy(copy, folder, length + 1);
    InotifyFolder entry = {descriptor, copy};
    dynarray_append(&watch->folders, &entry, 1);
    return descriptor >= 0;
}

static void inotify_report(InotifyWatch* watch, int descriptor, const char* name,
                           FileWatchChanged changed, void* user) {
    for (uint32_t i = 0; i < watch->folders.count; i++) {
        const InotifyFolder* entry = dynarray_at<InotifyFolder>(&watch->folders, i);
        if (descriptor < 0 || entry->descriptor == descriptor) changed(user, entry->folder, name);
    }
}

// The folder of a watch was removed or moved away (or its file system went): its entries wait
// for a folder of their path, and any of their files may have changed. A folder moved away
// keeps its kernel watch, which is dropped so that its changes are no longer taken for the
// path's.
static void inotify_lose(InotifyWatch* watch, int descriptor, bool moved, FileWatchChanged changed,
                         void* user) {
    if (moved) inotify_rm_watch(watch->fd, descriptor);
    for (uint32_t i = 0; i < watch->folders.count; i++) {
        InotifyFolder* entry = dynarray_at<InotifyFolder>(&watch->folders, i);
        if (entry->descriptor != descriptor) continue;
        entry->descriptor = -1;
        changed(user, entry->folder, "");
    }
}

// Watches again every path whose folder is back; its files may all have changed meanwhile.
static void inotify_rewatch(InotifyWatch* watch, FileWatchChanged changed, void* user) {
    for (uint32_t i = 0; i < watch->folders.count; i++) {
        InotifyFolder* entry = dynarray_at<InotifyFolder>(&watch->folders, i);
        if (entry->descriptor >= 0) continue;
        entry->descriptor = inotify_watch_path(watch, entry->folder);
        if (entry->descriptor >= 0) changed(user, entry->folder, "");
    }
}

static void inotify_poll(void* context, FileWatchChanged changed, void* user) {
    InotifyWatch* watch = static_cast<InotifyWatch*>(context);
    if (watch->fd < 0) return;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        ssize_t length = read(watch->fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break; // EAGAIN: nothing more waiting
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= length;) {
            const struct inotify_event* event =
                reinterpret_cast<const struct inotify_event*>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW)
                inotify_report(watch, -1, "", changed, user); // events were lost
            else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                inotify_lose(watch, event->wd, (event->mask & IN_MOVE_SELF) != 0, changed, user);
            else if (event->len > 0)
                inotify_report(watch, event->wd, event->name, changed, user);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    inotify_rewatch(watch, changed, user);
}

static const FileWatch inotify_file_watch = {"inotify", &inotify_watch, inotify_add_folder,
                                             inotify_poll};

const FileWatch* file_watch_default() {
    return &inotify_file_watch;
}
