#include "app/library_folders.h"

#include "pass/shader_loader.h"
#include "platform/program_location.h"

#include <cstdlib>
#include <cstring>

// Where the installed examples/ stand, seen from the executable's folder: "../share/glimmerbox"
// for a Unix install, "." for the Windows zip. The build sets it from its install layout.
#ifndef GLIMMERBOX_SHARE_FROM_EXECUTABLE
#define GLIMMERBOX_SHARE_FROM_EXECUTABLE "../share/glimmerbox"
#endif

static void library_folders_add(DynArray* folders, const char* text, uint32_t length) {
    if (length == 0) return;
    if (folders->element_size == 0) *folders = dynarray_make(sizeof(DynArray));
    DynArray folder = dynarray_make(1);
    dynarray_append(&folder, text, length);
    dynarray_append(folders, &folder, 1);
}

void library_folders_gather(const char* executable, const char* share_from_executable,
                            const char* environment, char separator,
                            const CommandLineOptions* options, DynArray* folders) {
    if (executable && executable[0]) {
        uint32_t folder_end = static_cast<uint32_t>(strlen(executable));
        while (folder_end > 0 && executable[folder_end - 1] != '/' &&
               executable[folder_end - 1] != '\\')
            folder_end--;
        DynArray share = dynarray_make(1);
        dynarray_append(&share, executable, folder_end);
        dynarray_append(&share, share_from_executable,
                        static_cast<uint32_t>(strlen(share_from_executable)));
        library_folders_add(folders, reinterpret_cast<const char*>(share.data), share.count);
        dynarray_destroy(&share);
    }
    for (const char* entry = environment; entry && *entry;) {
        const char* end = strchr(entry, separator);
        uint32_t length = static_cast<uint32_t>(end ? end - entry : strlen(entry));
        library_folders_add(folders, entry, length); // empty entries are skipped
        entry += length + (end ? 1 : 0);
    }
    for (int32_t i = 0; i < options->include_count; i++)
        library_folders_add(folders, options->includes[i],
                            static_cast<uint32_t>(strlen(options->includes[i])));
}

void library_folders_apply(const CommandLineOptions* options) {
    char executable[4096];
    program_location_executable(executable, sizeof executable);
    DynArray folders = dynarray_make(sizeof(DynArray));
    library_folders_gather(executable, GLIMMERBOX_SHARE_FROM_EXECUTABLE,
                           getenv(LIBRARY_FOLDERS_VARIABLE), program_location_list_separator(),
                           options, &folders);
    shader_include_set_library(&folders);
    dynarray_destroy_strings(&folders);
}

void library_folders_release() {
    shader_include_set_library(nullptr);
}
