// A folder watch that reports scripted changes, for testing reload on save without a file system
// service. Put `&scripted.ops` into ReloadWatch::backend before the first use.
#pragma once

#include "platform/file_watch.h"

#include <string>
#include <utility>
#include <vector>

struct ScriptedFileWatch {
    FileWatch ops;                                            // the table; context is this
    std::vector<std::string> folders;                         // watched, each once, in order
    std::vector<std::pair<std::string, std::string>> waiting; // (folder, name) for the next poll

    ScriptedFileWatch();
    ScriptedFileWatch(const ScriptedFileWatch&) = delete;
    ScriptedFileWatch& operator=(const ScriptedFileWatch&) = delete;

    // Queues one change of entry `name` in `folder`, for the next poll.
    void change(const std::string& folder, const std::string& name) {
        waiting.emplace_back(folder, name);
    }
};
