// Folder watching through inotify: one descriptor, read without blocking from the main loop.
#include "platform/file_watch.h"

#include "base/dynarray.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

// One watched folder. Two spellings of one folder share the kernel's watch descriptor.
struct InotifyFolder {
    int descriptor; // inotify watch descriptor
    char* folder;   // malloc'd, owned: the folder as given to add_folder
};

struct InotifyWatch {
    int fd;           // the inotify instance, -1 until the first folder is added
    DynArray folders; // InotifyFolder
};

static InotifyWatch inotify_watch = {-1, {nullptr, 0, sizeof(InotifyFolder), 0}};

// What editors' saves do to a folder entry: write in place (modify, close), replace by rename
// (moved to), delete and create, or touch (attributes).
static const uint32_t inotify_events =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

static bool inotify_add_folder(void* context, const char* folder) {
    InotifyWatch* watch = static_cast<InotifyWatch*>(context);
    for (uint32_t i = 0; i < watch->folders.count; i++) {
        if (strcmp(dynarray_at<InotifyFolder>(&watch->folders, i)->folder, folder) == 0)
            return true;
    }
    if (watch->fd < 0) watch->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->fd < 0) return false;
    int descriptor = inotify_add_watch(watch->fd, folder, inotify_events);
    if (descriptor < 0) return false;
    size_t length = strlen(folder);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy) return false;
    memcpy(copy, folder, length + 1);
    InotifyFolder entry = {descriptor, copy};
    dynarray_append(&watch->folders, &entry, 1);
    return true;
}

static void inotify_report(InotifyWatch* watch, int descriptor, const char* name,
                           FileWatchChanged changed, void* user) {
    for (uint32_t i = 0; i < watch->folders.count; i++) {
        const InotifyFolder* entry = dynarray_at<InotifyFolder>(&watch->folders, i);
        if (descriptor < 0 || entry->descriptor == descriptor) changed(user, entry->folder, name);
    }
}

static void inotify_poll(void* context, FileWatchChanged changed, void* user) {
    InotifyWatch* watch = static_cast<InotifyWatch*>(context);
    if (watch->fd < 0) return;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        ssize_t length = read(watch->fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) return; // EAGAIN: nothing more waiting
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= length;) {
            const struct inotify_event* event =
                reinterpret_cast<const struct inotify_event*>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW)
                inotify_report(watch, -1, "", changed, user); // events were lost
            else if (event->len > 0)
                inotify_report(watch, event->wd, event->name, changed, user);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
}

static const FileWatch inotify_file_watch = {"inotify", &inotify_watch, inotify_add_folder,
                                             inotify_poll};

const FileWatch* file_watch_default() {
    return &inotify_file_watch;
}
