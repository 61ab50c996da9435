// A line edited key by key, for a console that hands over keys rather than lines (the Windows
// console once its own line input is off): what each key does to the text, the cursor and the
// history of lines taken. No system calls; the console backend reads the keys and draws the text.
#pragma once

#include "base/dynarray.h"

#include <cstdint>

// Lines kept in the history; the oldest go first.
inline constexpr uint32_t TERMINAL_HISTORY_LINES = 1000;

// The keys an edited line acts on; a console backend ignores every other key.
enum TerminalKey : uint8_t {
    TERMINAL_KEY_TEXT,         // a character, given as one UTF-16 unit
    TERMINAL_KEY_LEFT,         // the cursor one character back
    TERMINAL_KEY_RIGHT,        // the cursor one character on
    TERMINAL_KEY_WORD_LEFT,    // to the start of this or the previous word
    TERMINAL_KEY_WORD_RIGHT,   // past the end of this or the next word
    TERMINAL_KEY_HOME,         // to the line's start
    TERMINAL_KEY_END,          // to the line's end
    TERMINAL_KEY_BACKSPACE,    // deletes the character before the cursor
    TERMINAL_KEY_DELETE,       // deletes the character under the cursor
    TERMINAL_KEY_UP,           // the previous line of the history
    TERMINAL_KEY_DOWN,         // the next line of the history, past the last: what was typed
    TERMINAL_KEY_ESCAPE,       // clears the line
    TERMINAL_KEY_ENTER,        // takes the line
    TERMINAL_KEY_END_OF_INPUT, // Ctrl+Z: ends the input when the line is empty
};

// What a key left the line as.
enum TerminalEdit : uint8_t {
    TERMINAL_EDIT_TYPING, // the line goes on being edited
    TERMINAL_EDIT_LINE,   // Enter: `text` is the line taken, and it is in the history
    TERMINAL_EDIT_END,    // end of input: no more lines
};

struct TerminalEditor {
    DynArray text;     // UTF-16 units of the line on screen; owned
    uint32_t cursor;   // units of `text` before the cursor
    DynArray history;  // DynArray records of UTF-16 units, oldest first; each owned
    uint32_t recalled; // the history line shown; history.count: the line being typed
    DynArray typed;    // the line being typed, kept while Up shows older lines; owned
    bool taken_is_new; // after Enter: the line went into the history (not empty, not a repeat)
};

// An editor with an empty line and no history; owns nothing yet.
TerminalEditor terminal_editor_make();

// Applies one key (`unit` is the character for TERMINAL_KEY_TEXT) and says what the line is now.
// After TERMINAL_EDIT_LINE, `text` holds the line until terminal_editor_begin_line.
TerminalEdit terminal_editor_key(TerminalEditor* editor, TerminalKey key, char16_t unit);

// Empties the line for the next one to be typed; the history is shown from its newest line again.
void terminal_editor_begin_line(TerminalEditor* editor);

// Adds a line to the end of the history, unless it is empty or the same as the newest line; past
// TERMINAL_HISTORY_LINES the oldest line goes. Loading a saved history uses this too. Returns
// whether the line was added.
bool terminal_editor_remember(TerminalEditor* editor, const char16_t* units, uint32_t count);

// Adds every line of a history file's text to the history, oldest first: UTF-8, lines ending in
// a line feed or CR LF, each byte that is not UTF-8 read as U+FFFD, control characters left out.
// Returns the lines read, empty ones left out, before the oldest went past TERMINAL_HISTORY_LINES.
uint32_t terminal_editor_read_history(TerminalEditor* editor, const char* bytes, uint32_t count);

// Appends UTF-16 `units` to `bytes` as UTF-8, as the history file holds them (a surrogate without
// its partner as U+FFFD).
void terminal_editor_append_utf8(const DynArray* units, DynArray* bytes);

// Frees the text and the history.
void terminal_editor_destroy(TerminalEditor* editor);
