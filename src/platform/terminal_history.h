// The path of the typed-command history, put together the same way on every system; the
// backends give it the folders their system names.
#pragma once

// Writes "<data folder>/glimmerbox/history" into `path` (`size` bytes) with `separator` between
// the parts. The data folder is `data_home` when it is an absolute path, else `home` followed by
// `home_suffix` (".local/share" on POSIX systems; null or empty: `home` itself); false when
// neither is usable or the path does not fit.
bool terminal_history_path_from(const char* data_home, const char* home, const char* home_suffix,
                                char separator, char* path, int size);
