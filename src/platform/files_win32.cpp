#include "platform/files.h"

#include <atomic>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

int32_t files_seek(FILE* file, int64_t offset, int32_t origin) {
    return _fseeki64(file, offset, origin) == 0 ? 0 : -1;
}

int64_t files_tell(FILE* file) {
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK)
        return -1;
    return _ftelli64(file);
}

bool files_is_regular(FILE* file) {
    struct _stat64 status;
    return _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

FILE* files_create_temporary_beside(const char* path, char* temporary_path, uint32_t capacity) {
    static std::atomic<uint32_t> serial{0};
    // CREATE_NEW fails rather than reuse a file that exists, as mkstemp does.
    for (int32_t attempt = 0; attempt < 100; attempt++) {
        unsigned long long stamp = GetTickCount64();
        int written = snprintf(temporary_path, capacity, "%s.%lu.%u.%06llx.tmp", path,
                               static_cast<unsigned long>(GetCurrentProcessId()),
                               serial.fetch_add(1), stamp & 0xffffff);
        if (written < 0 || static_cast<uint32_t>(written) >= capacity) return nullptr;
        HANDLE handle = CreateFileA(temporary_path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return nullptr;
        }
        int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (descriptor < 0) {
            CloseHandle(handle);
            DeleteFileA(temporary_path);
            return nullptr;
        }
        FILE* file = _fdopen(descriptor, "wb");
        if (!file) {
            _close(descriptor);
            DeleteFileA(temporary_path);
            return nullptr;
        }
        return file;
    }
    return nullptr;
}

bool files_close_synced(FILE* file) {
    bool ok = fflush(file) == 0 && ferror(file) == 0;
    ok = FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) && ok;
    ok = fclose(file) == 0 && ok;
    return ok;
}

bool files_replace(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool files_remove(const char* path) {
    return DeleteFileA(path) != 0;
}
