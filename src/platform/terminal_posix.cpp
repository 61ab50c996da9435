#include "platform/terminal.h"

#include "platform/terminal_history.h"
#include "platform/terminal_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <histedit.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

void terminal_open(bool noconsole) {
    if (noconsole) {
        // Results ignored: a stream that cannot be redirected keeps its old target.
        (void)!freopen("/dev/null", "r", stdin);
        (void)!freopen("/dev/null", "w", stdout);
        (void)!freopen("/dev/null", "w", stderr);
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
}

bool terminal_output_is_terminal() {
    return isatty(1) == 1;
}

bool terminal_input_is_terminal() {
    return isatty(0) == 1;
}

// ---- History path -------------------------------------------------------------------------------

// Makes every folder above the file at `path`; false when one cannot be made.
static bool terminal_make_folders(const char* path) {
    char folder[4096];
    size_t length = strlen(path);
    if (length >= sizeof folder) return false;
    memcpy(folder, path, length + 1);
    for (char* at = folder + 1; *at; at++) {
        if (*at != '/') continue;
        *at = '\0';
        if (mkdir(folder, 0700) != 0 && errno != EEXIST) return false;
        *at = '/';
    }
    return true;
}

bool terminal_history_path(char* path, int size) {
    return terminal_history_path_from(getenv("XDG_DATA_HOME"), getenv("HOME"), ".local/share", '/',
                                      path, size) &&
           terminal_make_folders(path);
}

// ---- Line editing (libedit) ---------------------------------------------------------------------

// The editor and what it keeps; set up once by terminal_edit_lines, then used by the reader
// thread only.
struct TerminalEditing {
    EditLine* editor;        // null while lines are read raw
    History* history;        // the lines taken, oldest first
    char history_path[4096]; // where the history is saved; empty: not saved
    const char* line;        // the edited line being handed out; null: read the next
    int line_left;           // bytes of `line` not yet handed out
    struct termios found;    // the terminal's mode as the program found it
    bool found_valid;        // `found` was read
};

static TerminalEditing terminal_editing;

static char* terminal_prompt(EditLine*) {
    static char none[] = "";
    return none;
}

bool terminal_edit_lines(const char* history_path) {
    TerminalEditing* editing = &terminal_editing;
    if (editing->editor) return true;
    // Editing draws on the screen, so both ends must be the terminal.
    if (!terminal_input_is_terminal() || !terminal_output_is_terminal()) return false;
    editing->found_valid = tcgetattr(0, &editing->found) == 0;
    HistEvent event;
    editing->history = history_init();
    if (!editing->history) return false;
    history(editing->history, &event, H_SETSIZE, 1000);
    history(editing->history, &event, H_SETUNIQUE, 1);
    if (history_path && strlen(history_path) < sizeof editing->history_path) {
        strcpy(editing->history_path, history_path);
        history(editing->history, &event, H_LOAD, editing->history_path); // none yet: fine
    }
    editing->editor = el_init("glimmerbox", stdin, stdout, stderr);
    if (!editing->editor) {
        history_end(editing->history);
        editing->history = nullptr;
        return false;
    }
    el_set(editing->editor, EL_EDITOR, "emacs");
    el_set(editing->editor, EL_PROMPT, terminal_prompt);
    el_set(editing->editor, EL_HIST, history, editing->history);
    // Signals stay the window's: Ctrl+C and kill end the program in order (terminal_close gives
    // the terminal back then).
    el_set(editing->editor, EL_SIGNAL, 0);
    el_source(editing->editor, nullptr); // the user's own ~/.editrc, when there is one
    return true;
}

void terminal_close() {
    if (terminal_editing.editor && terminal_editing.found_valid)
        tcsetattr(0, TCSANOW, &terminal_editing.found);
}

// Keeps a taken line in the history and saves it, so a crash loses nothing typed before.
static void terminal_remember(TerminalEditing* editing, const char* line, int length) {
    int end = length;
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        end--;
    if (end == 0) return;
    char entry[1024];
    if (end >= int(sizeof entry)) return; // a long options line is not worth recalling whole
    memcpy(entry, line, size_t(end));
    entry[end] = '\0';
    HistEvent event;
    history(editing->history, &event, H_ENTER, entry);
    if (editing->history_path[0]) history(editing->history, &event, H_SAVE, editing->history_path);
}

// ---- Reading ------------------------------------------------------------------------------------

// Read straight from descriptor 0 so the reader thread never holds a stdio lock that the main
// thread or the exit path could wait on.
static TerminalLines terminal_lines;

static bool terminal_fill_edited(TerminalLines* lines) {
    TerminalEditing* editing = &terminal_editing;
    if (!editing->line || editing->line_left == 0) {
        int count = 0;
        editing->line = el_gets(editing->editor, &count);
        if (!editing->line || count <= 0) return false; // Ctrl+D on an empty line, or an error
        editing->line_left = count;
        terminal_remember(editing, editing->line, count);
    }
    int piece = editing->line_left < int(sizeof lines->pending) ? editing->line_left
                                                                : int(sizeof lines->pending);
    memcpy(lines->pending, editing->line, size_t(piece));
    editing->line += piece;
    editing->line_left -= piece;
    lines->end = uint32_t(piece);
    return true;
}

static bool terminal_fill(TerminalLines* lines) {
    if (terminal_editing.editor) return terminal_fill_edited(lines);
    for (;;) {
        ssize_t got = read(0, lines->pending, sizeof lines->pending);
        if (got > 0) {
            lines->end = static_cast<uint32_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

bool terminal_read_line(char* buffer, int size) {
    return terminal_lines_read(&terminal_lines, terminal_fill, false, buffer, size);
}
