// Folder watching through ReadDirectoryChangesW: one overlapped read per folder, always pending,
// whose completion poll looks at without waiting.
#include "platform/file_watch.h"

#include "base/dynarray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <windows.h>

// One watched folder. The record stays where it was allocated: the pending read writes into its
// buffer and its OVERLAPPED.
struct Win32Folder {
    HANDLE handle;           // the folder, opened for listing and overlapped reads
    OVERLAPPED overlapped;   // of the pending read; its event is signalled when it completes
    bool pending;            // a read is outstanding
    char* folder;            // malloc'd, owned: the folder as given to add_folder
    DWORD buffer[16384 / 4]; // FILE_NOTIFY_INFORMATION records, DWORD-aligned as required
};

struct Win32Watch {
    DynArray folders; // Win32Folder*, owned
};

static Win32Watch win32_watch = {{nullptr, 0, sizeof(Win32Folder*), 0}};

// What editors' saves do to a folder entry: write in place, replace by rename, delete and
// create, or touch.
static const DWORD win32_watch_filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                        FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                                        FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_CREATION;

static bool win32_watch_read(Win32Folder* entry) {
    ResetEvent(entry->overlapped.hEvent);
    entry->pending =
        ReadDirectoryChangesW(entry->handle, entry->buffer, sizeof entry->buffer, FALSE,
                              win32_watch_filter, nullptr, &entry->overlapped, nullptr) != 0;
    return entry->pending;
}

static bool win32_watch_add_folder(void* context, const char* folder) {
    Win32Watch* watch = static_cast<Win32Watch*>(context);
    for (uint32_t i = 0; i < watch->folders.count; i++) {
        if (strcmp((*dynarray_at<Win32Folder*>(&watch->folders, i))->folder, folder) == 0)
            return true;
    }
    HANDLE handle = CreateFileA(
        folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    Win32Folder* entry = static_cast<Win32Folder*>(calloc(1, sizeof(Win32Folder)));
    size_t length = strlen(folder);
    char* copy = static_cast<char*>(malloc(length + 1));
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!entry || !copy || !event) {
        free(entry);
        free(copy);
        if (event) CloseHandle(event);
        CloseHandle(handle);
        return false;
    }
    memcpy(copy, folder, length + 1);
    entry->handle = handle;
    entry->overlapped.hEvent = event;
    entry->folder = copy;
    if (!win32_watch_read(entry)) {
        // No watch service for this folder (some network shares): nothing to keep.
        CloseHandle(event);
        CloseHandle(handle);
        free(copy);
        free(entry);
        return false;
    }
    dynarray_append(&watch->folders, &entry, 1);
    return true;
}

static void win32_watch_report(const Win32Folder* entry, DWORD length, FileWatchChanged changed,
                               void* user) {
    const char* bytes = reinterpret_cast<const char*>(entry->buffer);
    const DWORD header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
    for (DWORD at = 0; at + header <= length;) {
        const FILE_NOTIFY_INFORMATION* change =
            reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(bytes + at);
        if (at + header + change->FileNameLength > length) break;
        char name[MAX_PATH * 3];
        int wide_length = int(change->FileNameLength / sizeof(WCHAR));
        int written = WideCharToMultiByte(CP_ACP, 0, change->FileName, wide_length, name,
                                          int(sizeof name - 1), nullptr, nullptr);
        if (written > 0) {
            name[written] = '\0';
            changed(user, entry->folder, name);
        }
        if (change->NextEntryOffset == 0) break;
        at += change->NextEntryOffset;
    }
}

static void win32_watch_poll(void* context, FileWatchChanged changed, void* user) {
    Win32Watch* watch = static_cast<Win32Watch*>(context);
    for (uint32_t i = 0; i < watch->folders.count; i++) {
        Win32Folder* entry = *dynarray_at<Win32Folder*>(&watch->folders, i);
        if (!entry->pending) {
            // An earlier read could not be started again; try once per poll.
            if (win32_watch_read(entry)) changed(user, entry->folder, "");
            continue;
        }
        DWORD length = 0;
        if (!GetOverlappedResult(entry->handle, &entry->overlapped, &length, FALSE)) {
            if (GetLastError() == ERROR_IO_INCOMPLETE) continue; // nothing yet
            changed(user, entry->folder, ""); // the read failed: changes may have been missed
        } else if (length == 0) {
            changed(user, entry->folder, ""); // the buffer overflowed: changes were lost
        } else {
            win32_watch_report(entry, length, changed, user);
        }
        win32_watch_read(entry);
    }
}

static const FileWatch win32_file_watch = {"ReadDirectoryChangesW", &win32_watch,
                                           win32_watch_add_folder, win32_watch_poll};

const FileWatch* file_watch_default() {
    return &win32_file_watch;
}
