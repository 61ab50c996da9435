// The watched files of reload on save, driven by a scripted folder watch and a fake clock: which
// folders are watched, how the changes of one save settle into one reload, and files that go
// away and come back.
#include "base/print.h"
#include "frame/reload.h"
#include "support/file_watch_scripted.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class ReloadWatchTest : public testing::Test {
  protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved_ = cwd;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        watch.backend = &scripted.ops;
        print_set_capture(&messages);
    }
    void TearDown() override {
        print_set_capture(nullptr);
        reload_watch_destroy(&watch);
        EXPECT_EQ(chdir(saved_.c_str()), 0);
    }

    void watch_paths(const std::vector<std::string>& paths) {
        DynArray list = dynarray_make(sizeof(DynArray));
        for (const std::string& path : paths) {
            DynArray text = dynarray_make(1);
            dynarray_append(&text, path.data(), static_cast<uint32_t>(path.size()));
            dynarray_append(&list, &text, 1);
        }
        reload_watch_set(&watch, &list);
        dynarray_destroy_strings(&list);
    }

    // The paths of the due files, their due flags cleared as the app does after acting.
    std::vector<std::string> take_due() {
        std::vector<std::string> due;
        for (uint32_t i = 0; i < watch.files.count; i++) {
            ReloadFile* file = dynarray_at<ReloadFile>(&watch.files, i);
            if (!file->due) continue;
            due.emplace_back(reinterpret_cast<const char*>(file->path.data), file->path.count);
            file->due = false;
        }
        return due;
    }

    TempDir dir;
    ScriptedFileWatch scripted;
    ReloadWatch watch{};
    std::string messages;

  private:
    std::string saved_;
};

using Paths = std::vector<std::string>;

} // namespace

TEST_F(ReloadWatchTest, TheFolderOfEveryFileIsWatched) {
    watch_paths({"scene.glsl", "lib/math/mod.glsl", "lib/math/other.glsl", "/abs/tex.png",
                 "/root.glsl", "lib\\win.glsl", "scene.glsl"});
    EXPECT_EQ(scripted.folders, (Paths{".", "lib/math", "/abs", "/", "lib"}));
    EXPECT_EQ(watch.files.count, 6u); // the repeated path is watched once
}

TEST_F(ReloadWatchTest, TheChangesOfOneSaveGiveOneReloadOnceQuiet) {
    dir.write("a.glsl", "a");
    dir.write("b.glsl", "b");
    watch_paths({"a.glsl", "b.glsl"});
    // A temporary file written and renamed over a.glsl: several changes, some of other names.
    scripted.change(".", "a.glsl.tmp");
    scripted.change(".", "a.glsl");
    reload_watch_poll(&watch, 1000);
    scripted.change(".", "a.glsl");
    reload_watch_poll(&watch, 1030);
    EXPECT_EQ(reload_watch_settle(&watch, 1030 + RELOAD_QUIET_MS - 1), 0u);
    EXPECT_EQ(reload_watch_settle(&watch, 1030 + RELOAD_QUIET_MS), 1u);
    EXPECT_EQ(take_due(), (Paths{"a.glsl"}));
    EXPECT_EQ(reload_watch_settle(&watch, 5000), 0u);
    EXPECT_EQ(messages, "");
}

TEST_F(ReloadWatchTest, ChangesOfOtherFilesAndFoldersAreIgnored) {
    std::filesystem::create_directories(dir.file("lib"));
    dir.write("a.glsl", "a");
    dir.write("lib/b.glsl", "b");
    watch_paths({"a.glsl", "lib/b.glsl"});
    scripted.change(".", "b.glsl");     // b.glsl is watched in lib, not here
    scripted.change("lib", "a.glsl");   // and a.glsl here, not in lib
    scripted.change("other", "a.glsl"); // not a watched folder
    scripted.change(".", "a.glsl~");
    reload_watch_poll(&watch, 0);
    EXPECT_EQ(reload_watch_settle(&watch, 1000), 0u);

    // A backend that lost track names no entry: every file of that folder may have changed.
    scripted.change("lib", "");
    reload_watch_poll(&watch, 2000);
    EXPECT_EQ(reload_watch_settle(&watch, 3000), 1u);
    EXPECT_EQ(take_due(), (Paths{"lib/b.glsl"}));
}

TEST_F(ReloadWatchTest, AFileThatGoesIsReportedOnceAndReloadsWhenBack) {
    watch_paths({"a.glsl"}); // not written yet: gone from the start
    scripted.change(".", "a.glsl");
    reload_watch_poll(&watch, 0);
    EXPECT_EQ(reload_watch_settle(&watch, 100), 0u);
    EXPECT_EQ(messages, "'a.glsl' is gone; it reloads when it is back.\n");
    scripted.change(".", "a.glsl");
    reload_watch_poll(&watch, 200);
    EXPECT_EQ(reload_watch_settle(&watch, 300), 0u);
    EXPECT_EQ(messages, "'a.glsl' is gone; it reloads when it is back.\n");

    dir.write("a.glsl", "back");
    scripted.change(".", "a.glsl");
    reload_watch_poll(&watch, 400);
    EXPECT_EQ(reload_watch_settle(&watch, 500), 1u);
    EXPECT_EQ(take_due(), (Paths{"a.glsl"}));

    // Gone again: reported again.
    std::filesystem::remove(dir.file("a.glsl"));
    scripted.change(".", "a.glsl");
    reload_watch_poll(&watch, 600);
    EXPECT_EQ(reload_watch_settle(&watch, 700), 0u);
    EXPECT_EQ(messages, "'a.glsl' is gone; it reloads when it is back.\n"
                        "'a.glsl' is gone; it reloads when it is back.\n");
}

TEST_F(ReloadWatchTest, AChangeWaitingWhenTheSetIsRenewedStaysWaiting) {
    dir.write("a.glsl", "a");
    dir.write("b.glsl", "b");
    watch_paths({"a.glsl"});
    scripted.change(".", "a.glsl");
    reload_watch_poll(&watch, 0);
    // A command ran meanwhile and the passes now use b.glsl as well.
    watch_paths({"b.glsl", "a.glsl"});
    EXPECT_EQ(reload_watch_settle(&watch, 100), 1u);
    EXPECT_EQ(take_due(), (Paths{"a.glsl"}));
    // A file no pass uses any more is dropped with its change.
    scripted.change(".", "b.glsl");
    reload_watch_poll(&watch, 200);
    watch_paths({"a.glsl"});
    EXPECT_EQ(reload_watch_settle(&watch, 300), 0u);
}
