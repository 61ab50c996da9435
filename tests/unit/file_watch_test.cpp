// The platform's folder watch against real folders: a watch follows the path it was given, not
// the folder that once had it.
#include "platform/file_watch.h"
#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Change {
    std::string folder, name;
};

void note_change(void* user, const char* folder, const char* name) {
    static_cast<std::vector<Change>*>(user)->push_back({folder, name});
}

// Polls until `done` holds for what was reported since the last call, or for `timeout_ms`.
// Returns whether it held.
bool poll_until(const FileWatch* watch, std::vector<Change>* changes,
                const std::function<bool(const std::vector<Change>&)>& done, int timeout_ms) {
    changes->clear();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        watch->poll(watch->context, note_change, changes);
        if (done(*changes)) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool has(const std::vector<Change>& changes, const std::string& folder, const std::string& name) {
    for (const Change& change : changes)
        if (change.folder == folder && change.name == name) return true;
    return false;
}

} // namespace

TEST(FileWatch, AFolderRemovedOrMovedAwayIsWatchedAgainByItsPath) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string sub = dir.file("sub");
    fs::create_directories(sub);
    const FileWatch* watch = file_watch_default();
    ASSERT_TRUE(watch->add_folder(watch->context, sub.c_str()));
    std::vector<Change> changes;
    auto seen = [&sub](const std::string& name) {
        return [&sub, name](const std::vector<Change>& c) { return has(c, sub, name); };
    };
    // A change made before the new folder was watched is told as a loss of track (any file of
    // the folder may have changed).
    auto seen_or_lost = [&sub](const std::string& name) {
        return [&sub, name](const std::vector<Change>& c) {
            return has(c, sub, name) || has(c, sub, "");
        };
    };

    dir.write("sub/a.glsl", "a");
    EXPECT_TRUE(poll_until(watch, &changes, seen("a.glsl"), 5000));

    // Removed and made again: the new folder is watched. Inotify tells the loss at once (any file
    // may have changed); on Windows a folder whose watch handle is open stays until the watch
    // lets it go, so only what follows is the same.
    fs::remove_all(sub);
#ifndef _WIN32
    EXPECT_TRUE(poll_until(watch, &changes, seen(""), 5000));
#else
    poll_until(watch, &changes, seen(""), 300);
#endif
    fs::create_directories(sub);
    dir.write("sub/b.glsl", "b");
    EXPECT_TRUE(poll_until(watch, &changes, seen_or_lost("b.glsl"), 5000));
    dir.write("sub/b2.glsl", "b2");
    EXPECT_TRUE(poll_until(watch, &changes, seen("b2.glsl"), 5000));

    // Moved away and replaced: the new folder is the one watched.
    fs::rename(sub, dir.file("sub_old"));
    fs::create_directories(sub);
    dir.write("sub/c.glsl", "c");
    EXPECT_TRUE(poll_until(watch, &changes, seen_or_lost("c.glsl"), 5000));
    dir.write("sub_old/d.glsl", "d");
    EXPECT_FALSE(poll_until(watch, &changes, seen("d.glsl"), 300)) << "the old folder's change";
    dir.write("sub/e.glsl", "e");
    EXPECT_TRUE(poll_until(watch, &changes, seen("e.glsl"), 5000));

    // A folder that is not there when it is added is watched once it is.
    const std::string later = dir.file("later");
    EXPECT_FALSE(watch->add_folder(watch->context, later.c_str()));
    fs::create_directories(later);
    dir.write("later/f.glsl", "f");
    EXPECT_TRUE(poll_until(
        watch, &changes,
        [&later](const std::vector<Change>& c) {
            return has(c, later, "f.glsl") || has(c, later, "");
        },
        5000));
}
