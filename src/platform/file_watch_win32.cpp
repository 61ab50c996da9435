// Folder watching through ReadDirectoryChangesW: one overlapped read per folder, always pending,
// whose completion poll looks at without waiting.
#include "platform/file_watch.h"

#include "base/dynarray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <windows.h>

// One watched folder, by its path. The record stays where it was allocated: the pending read
// writes into its buffer and its OVERLAPPED. The open handle follows the folder itself, so when
// the folder at the path is removed or moved away (another folder, or nothing, is found at the
// path) the handle is closed and the record waits, each poll trying the path again until a
// folder is there.
struct Win32Folder {
    HANDLE handle;           // the folder, opened for listing and overlapped reads; or
                             // INVALID_HANDLE_VALUE while no folder of this path is watched
    OVERLAPPED overlapped;   // of the pending read; its event is signalled when it completes
    bool pending;            // a read is outstanding
    char* folder;            // malloc'd, owned: the folder as given to add_folder
    bool identified;         // the folder's identity below is known
    DWORD volume;            // volume serial number of the folder the handle follows
    DWORD index_high;        // its file index, high and low words: the same on one volume
    DWORD index_low;         // only for the same folder
    ULONGLONG checked_ms;    // when the path was last compared with the handle's folder, or
                             // looked for while no folder was there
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

// The identity of an open file or folder; false when the system gives none.
static bool win32_watch_identity(HANDLE handle, DWORD* volume, DWORD* high, DWORD* low) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    *volume = info.dwVolumeSerialNumber;
    *high = info.nFileIndexHigh;
    *low = info.nFileIndexLow;
    return true;
}

// Opens the entry's path and starts its first read; false (the entry left waiting) when no
// folder there can be watched.
static bool win32_watch_open(Win32Folder* entry) {
    HANDLE handle = CreateFileA(
        entry->folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    entry->handle = handle;
    entry->identified =
        win32_watch_identity(handle, &entry->volume, &entry->index_high, &entry->index_low);
    entry->checked_ms = GetTickCount64();
    if (win32_watch_read(entry)) return true;
    CloseHandle(handle);
    entry->handle = INVALID_HANDLE_VALUE;
    return false;
}

// Stops watching the folder the entry's handle follows; the entry waits for its path.
static void win32_watch_close(Win32Folder* entry) {
    if (entry->handle == INVALID_HANDLE_VALUE) return;
    if (entry->pending) {
        CancelIoEx(entry->handle, &entry->overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(entry->handle, &entry->overlapped, &ignored, TRUE);
    }
    CloseHandle(entry->handle);
    entry->handle = INVALID_HANDLE_VALUE;
    entry->pending = false;
}

static bool win32_watch_add_folder(void* context, const char* folder) {
    Win32Watch* watch = static_cast<Win32Watch*>(context);
    for (uint32_t i = 0; i < watch->folders.count; i++) {
        const Win32Folder* entry = *dynarray_at<Win32Folder*>(&watch->folders, i);
        if (strcmp(entry->folder, folder) == 0) return entry->handle != INVALID_HANDLE_VALUE;
    }
    Win32Folder* entry = static_cast<Win32Folder*>(calloc(1, sizeof(Win32Folder)));
    size_t length = strlen(folder);
    char* copy = static_cast<char*>(malloc(length + 1));
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!entry || !copy || !event) {
        free(entry);
        free(copy);
        if (event) CloseHandle(event);
        return false;
    }
    memcpy(copy, folder, length + 1);
    entry->handle = INVALID_HANDLE_VALUE;
    entry->overlapped.hEvent = event;
    entry->folder = copy;
    // A folder that is not there yet is kept too: poll watches it once it exists.
    bool opened = win32_watch_open(entry);
    dynarray_append(&watch->folders, &entry, 1);
    return opened;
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

// Whether the handle still follows the folder at the entry's path: false once nothing can be
// opened there (the folder was removed, or is being removed) or what is there is another folder
// (it was moved away and maybe replaced). Looked at every 100 ms at most; where the system gives
// no identity, the handle is trusted.
static bool win32_watch_still_there(Win32Folder* entry) {
    ULONGLONG now = GetTickCount64();
    if (!entry->identified || now - entry->checked_ms < 100) return true;
    entry->checked_ms = now;
    HANDLE there =
        CreateFileA(entry->folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (there == INVALID_HANDLE_VALUE) return false;
    DWORD volume = 0, high = 0, low = 0;
    bool same = win32_watch_identity(there, &volume, &high, &low) && volume == entry->volume &&
                high == entry->index_high && low == entry->index_low;
    CloseHandle(there);
    return same;
}

static void win32_watch_poll_folder(Win32Folder* entry, FileWatchChanged changed, void* user) {
    if (entry->handle != INVALID_HANDLE_VALUE) {
        bool lost = !entry->pending; // a read that could not be started again
        DWORD length = 0;
        if (entry->pending &&
            GetOverlappedResult(entry->handle, &entry->overlapped, &length, FALSE)) {
            if (length == 0)
                changed(user, entry->folder, ""); // the buffer overflowed: changes were lost
            else
                win32_watch_report(entry, length, changed, user);
            lost = !win32_watch_read(entry);
        } else if (entry->pending && GetLastError() != ERROR_IO_INCOMPLETE) {
            lost = true; // the read failed: the folder is being removed, or changes were missed
        }
        if (!lost && win32_watch_still_there(entry)) return;
        // Closed at once: a removed folder whose handle stays open cannot be made again.
        win32_watch_close(entry);
        changed(user, entry->folder, "");
    }
    // Waiting for a folder of this path, looked for every 100 ms rather than on every turn; all
    // of its files may have changed meanwhile.
    ULONGLONG now = GetTickCount64();
    if (now - entry->checked_ms < 100) return;
    entry->checked_ms = now;
    if (win32_watch_open(entry)) changed(user, entry->folder, "");
}

static void win32_watch_poll(void* context, FileWatchChanged changed, void* user) {
    Win32Watch* watch = static_cast<Win32Watch*>(context);
    for (uint32_t i = 0; i < watch->folders.count; i++)
        win32_watch_poll_folder(*dynarray_at<Win32Folder*>(&watch->folders, i), changed, user);
}

static const FileWatch win32_file_watch = {"ReadDirectoryChangesW", &win32_watch,
                                           win32_watch_add_folder, win32_watch_poll};

const FileWatch* file_watch_default() {
    return &win32_file_watch;
}
