#include "support/file_watch_scripted.h"

#include <algorithm>

static bool scripted_add_folder(void* context, const char* folder) {
    ScriptedFileWatch* watch = static_cast<ScriptedFileWatch*>(context);
    if (std::find(watch->folders.begin(), watch->folders.end(), folder) == watch->folders.end())
        watch->folders.push_back(folder);
    return true;
}

static void scripted_poll(void* context, FileWatchChanged changed, void* user) {
    ScriptedFileWatch* watch = static_cast<ScriptedFileWatch*>(context);
    std::vector<std::pair<std::string, std::string>> reported;
    reported.swap(watch->waiting);
    for (const auto& [folder, name] : reported) {
        // Like a real backend, only watched folders report.
        if (std::find(watch->folders.begin(), watch->folders.end(), folder) != watch->folders.end())
            changed(user, folder.c_str(), name.c_str());
    }
}

ScriptedFileWatch::ScriptedFileWatch()
    : ops{"scripted", this, scripted_add_folder, scripted_poll} {}
