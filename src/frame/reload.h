// Reload on save: passes are rebuilt when their shader file, a file it includes, a texture of
// their options or a material loaded into them changes on disk.
//
// The folders of the watched files are watched (platform/file_watch.h), so every way an editor
// saves is seen. A file is acted on once it has been quiet for RELOAD_QUIET_MS, so the several
// events of one save give one reload. A rebuild that fails keeps the pass's last good program,
// the frame counter runs on, and nothing waits during a capture: reloads wait until it has ended.
#pragma once

#include "frame/reload_watch.h"

#include <cstdint>

struct App;

// Collects the files of every pass again (shader trees, textures, materials) and watches them;
// after start-up and after every console command.
void reload_refresh(App* app);

// One turn: takes changes, and unless a capture runs, rebuilds what settled.
void reload_turn(App* app, int64_t now_ms);
