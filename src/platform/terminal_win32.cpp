#include "platform/terminal.h"

#include "platform/terminal_editor.h"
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
            // Read and write access, as the console wants for its modes and its cursor: with
            // write access alone the output would not count as a terminal, and with read access
            // alone the input's mode could not be set for line editing.
            if (!keep_input) (void)!freopen("CONIN$", "r+", stdin);
            if (!keep_output) (void)!freopen("CONOUT$", "r+", stdout);
            if (!keep_error) (void)!freopen("CONOUT$", "r+", stderr);
        }
        SetConsoleCtrlHandler(terminal_control, TRUE);
    }
    // The C runtime here has no line buffering (_IOLBF buffers fully): unbuffered output is what
    // brings every message to a pipe at once.
    setvbuf(stdout, nullptr, _IONBF, 0);
}

// ---- Line editing ------------------------------------------------------------------------------

// With line input off the console hands over keys; the line is edited here, drawn where it was
// begun, and every line taken is appended to the history file as UTF-8, so that nothing typed is
// lost when the program ends abruptly.
struct TerminalConsole {
    HANDLE input;                // the console's input; null while lines are read as they come
    HANDLE output;               // the console's screen buffer
    DWORD found_mode;            // the input's mode as the program found it
    TerminalEditor editor;       // the line and the history
    COORD start;                 // where the line's first character is drawn
    COORD placed;                // where drawing left the cursor; elsewhere: something printed
    uint32_t drawn;              // characters of the line on screen at `start`
    DynArray taken;              // the line taken, in the system's code page, not yet handed out
    uint32_t taken_start;        // first byte of `taken` not yet handed out
    char history_path[MAX_PATH]; // the history file; empty: not saved
    bool history_unended;        // the file's last line has no line feed yet (cut off, or edited)
};

static TerminalConsole terminal_console;

static bool terminal_same_place(COORD a, COORD b) {
    return a.X == b.X && a.Y == b.Y;
}

// Draws the line at its start and puts the cursor where the editor has it. Text that would run
// past the bottom scrolls the screen; where the end of the line landed tells by how much.
static void terminal_console_draw(TerminalConsole* console) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console->output, &info) || info.dwSize.X <= 0) return;
    const int width = info.dwSize.X;
    if (!terminal_same_place(info.dwCursorPosition, console->placed)) {
        console->start = info.dwCursorPosition;
        console->drawn = 0;
    }
    const TerminalEditor* editor = &console->editor;
    SetConsoleCursorPosition(console->output, console->start);
    DWORD written = 0;
    if (editor->text.count > 0)
        WriteConsoleW(console->output, editor->text.data, editor->text.count, &written, nullptr);
    if (GetConsoleScreenBufferInfo(console->output, &info)) {
        // The end lies `end` cells after the start of the start's row; at a row's last cell some
        // consoles wait at it rather than moving on to the next row.
        int end = console->start.X + int(editor->text.count);
        int rows = end / width;
        if (info.dwCursorPosition.X != end % width && rows > 0) rows--;
        console->start.Y = SHORT(info.dwCursorPosition.Y - rows);
        if (console->start.Y < 0) console->start.Y = 0;
    }
    // What is left of a longer line drawn before is blanked without moving the cursor.
    if (console->drawn > editor->text.count) {
        int end = console->start.X + int(editor->text.count);
        COORD tail = {SHORT(end % width), SHORT(console->start.Y + end / width)};
        FillConsoleOutputCharacterW(console->output, L' ', console->drawn - editor->text.count,
                                    tail, &written);
    }
    console->drawn = editor->text.count;
    int at = console->start.X + int(editor->cursor);
    COORD cursor = {SHORT(at % width), SHORT(console->start.Y + at / width)};
    if (cursor.Y >= info.dwSize.Y) cursor = {SHORT(width - 1), SHORT(info.dwSize.Y - 1)};
    SetConsoleCursorPosition(console->output, cursor);
    console->placed = cursor;
}

// The editor's key for a key press, or false for a key that edits nothing.
static bool terminal_console_key(const KEY_EVENT_RECORD& event, TerminalKey* key) {
    static const struct {
        WORD virtual_key;
        TerminalKey key;
        TerminalKey with_control;
    } keys[] = {
        {VK_LEFT, TERMINAL_KEY_LEFT, TERMINAL_KEY_WORD_LEFT},
        {VK_RIGHT, TERMINAL_KEY_RIGHT, TERMINAL_KEY_WORD_RIGHT},
        {VK_HOME, TERMINAL_KEY_HOME, TERMINAL_KEY_HOME},
        {VK_END, TERMINAL_KEY_END, TERMINAL_KEY_END},
        {VK_UP, TERMINAL_KEY_UP, TERMINAL_KEY_UP},
        {VK_DOWN, TERMINAL_KEY_DOWN, TERMINAL_KEY_DOWN},
        {VK_DELETE, TERMINAL_KEY_DELETE, TERMINAL_KEY_DELETE},
        {VK_BACK, TERMINAL_KEY_BACKSPACE, TERMINAL_KEY_BACKSPACE},
        {VK_ESCAPE, TERMINAL_KEY_ESCAPE, TERMINAL_KEY_ESCAPE},
        {VK_RETURN, TERMINAL_KEY_ENTER, TERMINAL_KEY_ENTER},
    };
    bool control = event.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
    for (const auto& k : keys) {
        if (event.wVirtualKeyCode != k.virtual_key) continue;
        *key = control ? k.with_control : k.key;
        return true;
    }
    wchar_t unit = event.uChar.UnicodeChar;
    if (unit == 26) { // Ctrl+Z, the console's end of input
        *key = TERMINAL_KEY_END_OF_INPUT;
        return true;
    }
    *key = TERMINAL_KEY_TEXT;
    return unit >= 0x20 && unit != 0x7f; // other control characters would draw as nothing
}

// Appends UTF-16 text to `output` in the system's code page, the one fopen takes file names in;
// a character it lacks becomes '?'.
static void terminal_to_code_page(const DynArray* units, DynArray* output) {
    if (units->count == 0) return;
    const wchar_t* text = reinterpret_cast<const wchar_t*>(units->data);
    int length =
        WideCharToMultiByte(CP_ACP, 0, text, int(units->count), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return;
    uint32_t at = output->count;
    output->count += uint32_t(length);
    dynarray_reserve(output);
    WideCharToMultiByte(CP_ACP, 0, text, int(units->count),
                        reinterpret_cast<char*>(output->data + at), length, nullptr, nullptr);
}

// Appends the line just taken to the history file, unless the history left it out.
static void terminal_console_save(TerminalConsole* console) {
    const DynArray* text = &console->editor.text;
    if (!console->history_path[0] || !console->editor.taken_is_new) return;
    DynArray line = dynarray_make(1);
    // Never run on into a last line that was cut off.
    if (console->history_unended) dynarray_append(&line, "\n", 1);
    terminal_editor_append_utf8(text, &line);
    dynarray_append(&line, "\n", 1);
    HANDLE file =
        CreateFileA(console->history_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        if (WriteFile(file, line.data, line.count, &written, nullptr) && written == line.count)
            console->history_unended = false; // else only this line is lost
        CloseHandle(file);
    }
    dynarray_destroy(&line);
}

// Reads the history file's lines into the editor. A file grown to twice the lines kept is
// written again with the newest ones alone.
static void terminal_console_load(TerminalConsole* console) {
    HANDLE file =
        CreateFileA(console->history_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return; // none yet
    DynArray bytes = dynarray_make(1);
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        dynarray_append(&bytes, chunk, got);
    CloseHandle(file);
    console->history_unended = bytes.count > 0 && bytes.data[bytes.count - 1] != '\n';
    uint32_t lines = terminal_editor_read_history(
        &console->editor, reinterpret_cast<const char*>(bytes.data), bytes.count);
    dynarray_destroy(&bytes);
    if (lines < 2 * TERMINAL_HISTORY_LINES) return;
    DynArray kept = dynarray_make(1);
    const DynArray* history = &console->editor.history;
    for (uint32_t i = 0; i < history->count; i++) {
        terminal_editor_append_utf8(dynarray_at<DynArray>(history, i), &kept);
        dynarray_append(&kept, "\n", 1);
    }
    // Written beside the file and moved over it, so a failure midway leaves the old one whole.
    char fresh[MAX_PATH + 8];
    snprintf(fresh, sizeof fresh, "%s.new", console->history_path);
    file = CreateFileA(fresh, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        bool whole =
            WriteFile(file, kept.data, kept.count, &written, nullptr) && written == kept.count;
        CloseHandle(file);
        if (!whole || !MoveFileExA(fresh, console->history_path, MOVEFILE_REPLACE_EXISTING))
            DeleteFileA(fresh);
    }
    dynarray_destroy(&kept);
}

bool terminal_edit_lines(const char* history_path) {
    TerminalConsole* console = &terminal_console;
    if (console->input) return true;
    // Editing draws on the screen, so both ends must be the console.
    if (!terminal_input_is_terminal() || !terminal_output_is_terminal()) return false;
    HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin)));
    HANDLE output = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode)) return false;
    // Keys one by one, Ctrl+C still the system's (it ends the program in order); no mouse or
    // window events to skip.
    DWORD keys = (mode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_WINDOW_INPUT |
                                ENABLE_MOUSE_INPUT | 0x0200 /* virtual terminal input */)) |
                 ENABLE_PROCESSED_INPUT;
    if (!SetConsoleMode(input, keys)) return false;
    console->input = input;
    console->output = output;
    console->found_mode = mode;
    console->editor = terminal_editor_make();
    console->taken = dynarray_make(1);
    console->placed = {-1, -1};
    if (history_path && strlen(history_path) < sizeof console->history_path) {
        strcpy(console->history_path, history_path);
        terminal_console_load(console);
    }
    return true;
}

void terminal_close() {
    if (terminal_console.input) SetConsoleMode(terminal_console.input, terminal_console.found_mode);
}

// Edits keys into a line until Enter, then hands the line out in pieces. False at end of input
// or when the console fails.
static bool terminal_fill_edited(TerminalLines* lines) {
    TerminalConsole* console = &terminal_console;
    while (console->taken_start == console->taken.count) {
        console->taken.count = console->taken_start = 0;
        terminal_editor_begin_line(&console->editor);
        console->placed = {-1, -1}; // the line is begun where the cursor is now
        terminal_console_draw(console);
        TerminalEdit edit = TERMINAL_EDIT_TYPING;
        while (edit == TERMINAL_EDIT_TYPING) {
            INPUT_RECORD record;
            DWORD got = 0;
            if (!ReadConsoleInputW(console->input, &record, 1, &got) || got == 0) return false;
            if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
            TerminalKey key;
            if (!terminal_console_key(record.Event.KeyEvent, &key)) continue;
            char16_t unit = char16_t(record.Event.KeyEvent.uChar.UnicodeChar);
            for (WORD repeat = 0; repeat < record.Event.KeyEvent.wRepeatCount; repeat++) {
                edit = terminal_editor_key(&console->editor, key, unit);
                if (edit != TERMINAL_EDIT_TYPING) break;
            }
            if (edit != TERMINAL_EDIT_END) terminal_console_draw(console);
        }
        DWORD written = 0;
        if (edit == TERMINAL_EDIT_LINE) {
            // The next output goes below the whole line, wherever the cursor was in it.
            console->editor.cursor = console->editor.text.count;
            terminal_console_draw(console);
        }
        if (edit == TERMINAL_EDIT_END) {
            WriteConsoleW(console->output, L"^Z\r\n", 4, &written, nullptr);
            return false;
        }
        WriteConsoleW(console->output, L"\r\n", 2, &written, nullptr);
        terminal_console_save(console);
        terminal_to_code_page(&console->editor.text, &console->taken);
        dynarray_append(&console->taken, "\n", 1);
    }
    uint32_t left = console->taken.count - console->taken_start;
    uint32_t piece = left < sizeof lines->pending ? left : uint32_t(sizeof lines->pending);
    memcpy(lines->pending, console->taken.data + console->taken_start, piece);
    console->taken_start += piece;
    lines->end = piece;
    return true;
}

// ---- Reading ------------------------------------------------------------------------------------

// Read straight from the handle behind standard input so the reader thread never holds a stdio
// lock that the main thread or the exit path could wait on.
static TerminalLines terminal_lines;

static bool terminal_fill(TerminalLines* lines) {
    if (terminal_console.input) return terminal_fill_edited(lines);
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
// does not. The stream's own handle is asked: AllocConsole points the system's standard handles at
// the new console even where the stream kept the pipe it was started with.
static bool terminal_is_console(FILE* stream) {
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

bool terminal_output_is_terminal() {
    return terminal_is_console(stdout);
}

bool terminal_input_is_terminal() {
    return terminal_is_console(stdin);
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
