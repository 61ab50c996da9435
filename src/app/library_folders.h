// The library folders of shader includes: where an include is looked for once the including
// file's folder and the working folder do not hold it.
#pragma once

#include "base/command_line.h"
#include "base/dynarray.h"

// The environment variable that names more library folders, separated as PATH is.
inline constexpr char LIBRARY_FOLDERS_VARIABLE[] = "GLIMMERBOX_INCLUDE_PATH";

// Appends the library folders to `folders` (byte strings), in lookup order: the installed share
// folder (the folder of `executable` followed by `share_from_executable`; none when `executable`
// is empty or null), then each non-empty entry of `environment` split at `separator`, then the
// --include folders of `options`.
void library_folders_gather(const char* executable, const char* share_from_executable,
                            const char* environment, char separator,
                            const CommandLineOptions* options, DynArray* folders);

// Gathers this run's library folders and hands them to the shader loader.
void library_folders_apply(const CommandLineOptions* options);

// Releases what the shader loader keeps of them.
void library_folders_release();
