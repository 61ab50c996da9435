/*
 * Builds the history file's path from a data folder or a home folder. A path counts as absolute
 * when it starts with a slash or a backslash, or with a drive letter and a colon. A relative or
 * empty data_home is passed over for home.
 */
#include "platform/terminal_history.h"

#include <cstdio>

static bool terminal_path_is_absolute(const char* path) {
    if (!path || !path[0]) return false;
    if (path[0] == '/' || path[0] == '\\') return true;
    // A drive letter: "C:\..." or "C:/...".
    return path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// Example: with data_home null, home "/home/u", suffix ".local/share" and '/', the result is
// "/home/u/.local/share/glimmerbox/history".
bool terminal_history_path_from(const char* data_home, const char* home, const char* home_suffix,
                                char separator, char* path, int size) {
    int length = 0;
    if (terminal_path_is_absolute(data_home)) {
        length = snprintf(path, size_t(size), "%s%cglimmerbox%chistory", data_home, separator,
                          separator);
    } else if (terminal_path_is_absolute(home)) {
        // With no suffix both parts are empty, giving "home" + separator + "glimmerbox"; a suffix
        // gets its own separator after it.
        bool suffix = home_suffix && home_suffix[0];
        length = snprintf(path, size_t(size), "%s%c%s%sglimmerbox%chistory", home, separator,
                          suffix ? home_suffix : "", suffix ? (separator == '/' ? "/" : "\\") : "",
                          separator);
    } else {
        return false;
    }
    // snprintf returns the length the whole path needs, so a value of `size` or more means the
    // path was cut short.
    return length > 0 && length < size;
}
