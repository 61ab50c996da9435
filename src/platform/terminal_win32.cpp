#include "platform/terminal.h"

#include "platform/terminal_history.h"
#include "platform/terminal_lines.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <io.h>
#include <windows.h>

// Standard streams that already lead to a pipe or a file were set up by whoever started us (a
// script, a test, a redirection): they stay, so that Glimmerbox can be driven through them.
static bool terminal_is_redirected(DWORD which) {
    DWORD type = GetFileType(GetStdHandle(which));
    return type == FILE_TYPE_PIPE || type == FILE_TYPE_DISK;
}

// Ctrl+C, Ctrl+Break and closing the console end the program the way closing the window does.
static BOOL WINAPI terminal_control(DWORD event) {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return FALSE; // nothing to shut down yet: the default exit
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // After this returns the system ends the process at once for a closed console; waiting here
    // lets the main thread shut down in order and exit first (the system allows a few seconds).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(4000);
    return TRUE;
}

void terminal_open(bool noconsole) {
    if (noconsole) {
        // No console of its own, and streams handed down by whoever started us are let go too:
        // the program neither prints nor reads commands.
        (void)!freopen("NUL", "r", stdin);
        (void)!freopen("NUL", "w", stdout);
        (void)!freopen("NUL", "w", stderr);
    } else {
        bool keep_input = terminal_is_redirected(STD_INPUT_HANDLE);
        bool keep_output = terminal_is_redirected(STD_OUTPUT_HANDLE);
        bool keep_error = terminal_is_redirected(STD_ERROR_HANDLE);
        if (!keep_input || !keep_output || !keep_error) {
            // Results ignored: without a console the program runs on without text.
            AllocConsole();
            if (!keep_input) (void)!freopen("CONIN$", "r", stdin);
            if (!keep_output) (void)!freopen("CONOUT$", "w", stdout);
            if (!keep_error) (void)!freopen("CONOUT$", "w", stderr);
        }
        SetConsoleCtrlHandler(terminal_control, TRUE);
    }
    // The C runtime here has no line buffering (_IOLBF buffers fully): unbuffered output is what
    // brings every message to a pipe at once.
    setvbuf(stdout, nullptr, _IONBF, 0);
}

// Read straight from the handle behind standard input so the reader thread never holds a stdio
// lock that the main thread or the exit path could wait on.
static TerminalLines terminal_lines;

static bool terminal_fill(TerminalLines* lines) {
    HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin)));
    if (input == INVALID_HANDLE_VALUE) return false;
    DWORD got = 0;
    // End of input is an empty read (a closed pipe, the end of a file, Ctrl+Z in a console).
    if (!ReadFile(input, lines->pending, sizeof lines->pending, &got, nullptr) || got == 0)
        return false;
    lines->end = got;
    return true;
}

bool terminal_read_line(char* buffer, int size) {
    // Lines end in CR LF on this system; the commands see a line feed alone, as text-mode reading
    // gives them.
    return terminal_lines_read(&terminal_lines, terminal_fill, true, buffer, size);
}

// A console answers for its mode; a pipe, a file or the null device (a character device too)
// does not.
static bool terminal_is_console(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool terminal_output_is_terminal() {
    return terminal_is_console(STD_OUTPUT_HANDLE);
}

bool terminal_input_is_terminal() {
    return terminal_is_console(STD_INPUT_HANDLE);
}

bool terminal_history_path(char* path, int size) {
    if (!terminal_history_path_from(getenv("APPDATA"), nullptr, nullptr, '\\', path, size))
        return false;
    // The "glimmerbox" folder above the file; an existing one is fine.
    char folder[MAX_PATH];
    const char* last = strrchr(path, '\\');
    if (!last || last - path >= MAX_PATH) return false;
    memcpy(folder, path, size_t(last - path));
    folder[last - path] = '\0';
    return CreateDirectoryA(folder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// The console edits lines itself (arrows, F7 for the lines of this run), so lines are read as
// they come.
bool terminal_edit_lines(const char*) {
    return false;
}

void terminal_close() {}
