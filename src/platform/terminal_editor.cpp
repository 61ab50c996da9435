/*
 * Turns single keys into an edited line of UTF-16 units, with a cursor and a bounded history of
 * taken lines, and makes no system calls. A line starts with terminal_editor_begin_line; each key
 * then goes to terminal_editor_key until it returns TERMINAL_EDIT_LINE or TERMINAL_EDIT_END, and
 * the backend draws `text` and `cursor` in between. Enter and the loading of a saved file both go
 * through terminal_editor_remember, so both drop empty lines and repeats of the newest line in the
 * same way. `recalled` ties Up and Down to the history, and `typed` keeps the unfinished line
 * while older ones are shown. The UTF-8 helpers turn the history file's bytes into these units and
 * back.
 */
#include "platform/terminal_editor.h"

// The editor is returned by value and reset by assignment, so it must stay a record of DynArray
// handles and plain numbers.
static_assert(std::is_trivially_copyable_v<TerminalEditor>);

TerminalEditor terminal_editor_make() {
    TerminalEditor editor = {};
    editor.text = dynarray_make(sizeof(char16_t));
    editor.history = dynarray_make(sizeof(DynArray));
    editor.typed = dynarray_make(sizeof(char16_t));
    return editor;
}

static char16_t terminal_editor_unit(const TerminalEditor* editor, uint32_t index) {
    return *dynarray_at<char16_t>(&editor->text, index);
}

// A character outside the first 65536 is two units, a high then a low surrogate; the cursor never
// stops between them.
static bool terminal_editor_is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Steps back one unit, then one more when it landed on a low surrogate, so a pair is crossed
// whole; at 0 it stays at 0.
static uint32_t terminal_editor_previous(const TerminalEditor* editor, uint32_t at) {
    if (at == 0) return 0;
    at--;
    if (at > 0 && terminal_editor_is_low_surrogate(terminal_editor_unit(editor, at))) at--;
    return at;
}

// At the end it stays at the end; otherwise it steps over a following low surrogate as well, so
// the cursor never rests inside a pair.
static uint32_t terminal_editor_next(const TerminalEditor* editor, uint32_t at) {
    if (at >= editor->text.count) return editor->text.count;
    at++;
    if (at < editor->text.count &&
        terminal_editor_is_low_surrogate(terminal_editor_unit(editor, at)))
        at++;
    return at;
}

static bool terminal_editor_is_blank(const TerminalEditor* editor, uint32_t index) {
    char16_t unit = terminal_editor_unit(editor, index);
    return unit == u' ' || unit == u'\t';
}

// Skips the blanks just before the cursor, then the word before them. Example: in "ls  foo", from
// 7 it goes to 4, and from 4 it goes past the two blanks to 2 and then to 0. Only spaces and tabs
// count as blanks, so it can stop only between a blank and a non-blank, never inside a surrogate
// pair.
static uint32_t terminal_editor_word_left(const TerminalEditor* editor, uint32_t at) {
    while (at > 0 && terminal_editor_is_blank(editor, at - 1))
        at--;
    while (at > 0 && !terminal_editor_is_blank(editor, at - 1))
        at--;
    return at;
}

// Mirrors the word-left step: first blanks at the cursor, then the word after them, ending just
// past its last unit.
static uint32_t terminal_editor_word_right(const TerminalEditor* editor, uint32_t at) {
    uint32_t count = editor->text.count;
    while (at < count && terminal_editor_is_blank(editor, at))
        at++;
    while (at < count && !terminal_editor_is_blank(editor, at))
        at++;
    return at;
}

// Shows `line` (a history line or what was typed) with the cursor at its end.
static void terminal_editor_show(TerminalEditor* editor, const DynArray* line) {
    editor->text.count = 0;
    if (line->count > 0) dynarray_append(&editor->text, line->data, line->count);
    editor->cursor = editor->text.count;
}

static void terminal_editor_recall(TerminalEditor* editor, uint32_t index) {
    if (editor->recalled == editor->history.count) {
        editor->typed.count = 0;
        if (editor->text.count > 0)
            dynarray_append(&editor->typed, editor->text.data, editor->text.count);
    }
    editor->recalled = index;
    if (index == editor->history.count)
        terminal_editor_show(editor, &editor->typed);
    else
        terminal_editor_show(editor, dynarray_at<DynArray>(&editor->history, index));
}

TerminalEdit terminal_editor_key(TerminalEditor* editor, TerminalKey key, char16_t unit) {
    uint32_t cursor = editor->cursor;
    switch (key) {
    // One unit per key: a character outside the first 65536 arrives as two keys, and the cursor
    // moves by one unit each time.
    case TERMINAL_KEY_TEXT:
        dynarray_insert(&editor->text, &unit, cursor, 1);
        editor->cursor = cursor + 1;
        break;
    case TERMINAL_KEY_LEFT:
        editor->cursor = terminal_editor_previous(editor, cursor);
        break;
    case TERMINAL_KEY_RIGHT:
        editor->cursor = terminal_editor_next(editor, cursor);
        break;
    case TERMINAL_KEY_WORD_LEFT:
        editor->cursor = terminal_editor_word_left(editor, cursor);
        break;
    case TERMINAL_KEY_WORD_RIGHT:
        editor->cursor = terminal_editor_word_right(editor, cursor);
        break;
    case TERMINAL_KEY_HOME:
        editor->cursor = 0;
        break;
    case TERMINAL_KEY_END:
        editor->cursor = editor->text.count;
        break;
    case TERMINAL_KEY_BACKSPACE: {
        // At the start of the line `from` equals `cursor`, so the count removed is 0.
        uint32_t from = terminal_editor_previous(editor, cursor);
        dynarray_remove(&editor->text, from, cursor - from);
        editor->cursor = from;
        break;
    }
    case TERMINAL_KEY_DELETE:
        // At the end of the line terminal_editor_next returns the count, so the count removed is
        // 0.
        dynarray_remove(&editor->text, cursor, terminal_editor_next(editor, cursor) - cursor);
        break;
    case TERMINAL_KEY_UP:
        if (editor->recalled > 0) terminal_editor_recall(editor, editor->recalled - 1);
        break;
    case TERMINAL_KEY_DOWN:
        if (editor->recalled < editor->history.count)
            terminal_editor_recall(editor, editor->recalled + 1);
        break;
    case TERMINAL_KEY_ESCAPE:
        editor->text.count = 0;
        editor->cursor = 0;
        break;
    case TERMINAL_KEY_ENTER:
        // `text` is left as it is, so the backend can read the taken line until
        // terminal_editor_begin_line.
        editor->taken_is_new = terminal_editor_remember(
            editor, dynarray_at<char16_t>(&editor->text, 0), editor->text.count);
        return TERMINAL_EDIT_LINE;
    case TERMINAL_KEY_END_OF_INPUT:
        // On a line that is not empty the key does nothing and editing goes on.
        if (editor->text.count == 0) return TERMINAL_EDIT_END;
        break;
    }
    return TERMINAL_EDIT_TYPING;
}

void terminal_editor_begin_line(TerminalEditor* editor) {
    editor->text.count = 0;
    editor->cursor = 0;
    editor->typed.count = 0;
    // Pointing `recalled` past the newest line makes the next Up show the newest history line.
    editor->recalled = editor->history.count;
}

bool terminal_editor_remember(TerminalEditor* editor, const char16_t* units, uint32_t count) {
    if (count == 0) return false;
    DynArray* history = &editor->history;
    if (history->count > 0) {
        const DynArray* newest = dynarray_at<DynArray>(history, history->count - 1);
        // Only the newest line is compared, so a repeat of an older line is still added.
        if (newest->count == count && memcmp(newest->data, units, count * sizeof(char16_t)) == 0)
            return false;
    }
    // The oldest line's own units are freed before its slot is removed; removing the slot alone
    // would leave them unreachable.
    if (history->count == TERMINAL_HISTORY_LINES) {
        dynarray_destroy(dynarray_at<DynArray>(history, 0));
        dynarray_remove(history, 0, 1);
    }
    DynArray line = dynarray_make(sizeof(char16_t));
    dynarray_append(&line, units, count);
    // The history takes over `line`; its units are freed only by the eviction above or by
    // terminal_editor_destroy.
    dynarray_append(history, &line, 1);
    // Browsing starts again from the newest line.
    editor->recalled = history->count;
    return true;
}

// ---- The history file's text
// ---------------------------------------------------------------------

static const char16_t TERMINAL_REPLACEMENT = 0xFFFD;

// Decodes one UTF-8 character at `bytes` (`left` bytes there) into `code`; returns the bytes it
// took, 1 for a byte that starts no valid character (`code` then U+FFFD).
static uint32_t terminal_utf8_decode(const uint8_t* bytes, uint32_t left, uint32_t* code) {
    uint8_t lead = bytes[0];
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
    // 4; any other lead, such as a stray continuation byte, gives 0.
    uint32_t length = lead < 0x80           ? 1
                      : (lead >> 5) == 0x6  ? 2
                      : (lead >> 4) == 0xE  ? 3
                      : (lead >> 3) == 0x1E ? 4
                                            : 0;
    *code = TERMINAL_REPLACEMENT;
    // Only one byte is taken on failure, so the next byte is examined again as a possible start.
    if (length == 0 || length > left) return 1;
    // 0x7F >> length keeps the lead's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
    // Example: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9, which is U+00E9.
    uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (uint32_t i = 1; i < length; i++) {
        if ((bytes[i] & 0xC0) != 0x80) return 1;
        value = value << 6 | (bytes[i] & 0x3F);
    }
    // The smallest value each length may hold; C0 80, for instance, decodes to 0, below 0x80, and
    // becomes U+FFFD.
    static const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Over-long forms, surrogates and values past Unicode's end are not characters.
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 1;
    *code = value;
    return length;
}

static void terminal_utf16_append(DynArray* units, uint32_t code) {
    if (code < 0x10000) {
        char16_t unit = char16_t(code);
        dynarray_append(units, &unit, 1);
        return;
    }
    // Example: U+1F600 less 0x10000 is 0xF600; its top ten bits 0x3D give 0xD83D, and its low ten
    // bits 0x200 give 0xDE00.
    code -= 0x10000;
    char16_t pair[2] = {char16_t(0xD800 + (code >> 10)), char16_t(0xDC00 + (code & 0x3FF))};
    dynarray_append(units, pair, 2);
}

uint32_t terminal_editor_read_history(TerminalEditor* editor, const char* bytes, uint32_t count) {
    const uint8_t* text = reinterpret_cast<const uint8_t*>(bytes);
    DynArray units = dynarray_make(sizeof(char16_t));
    uint32_t lines = 0;
    for (uint32_t at = 0; at < count;) {
        units.count = 0;
        while (at < count && text[at] != '\n') {
            // The CR of a CR LF is stepped over so that the line feed ends the line; a lone CR is
            // decoded, and the control filter below drops it.
            if (text[at] == '\r' && at + 1 < count && text[at + 1] == '\n') {
                at++;
                continue;
            }
            uint32_t code;
            at += terminal_utf8_decode(text + at, count - at, &code);
            // Control characters, which typing never gives, would draw as nothing and could cut
            // the command short (a zero).
            if (code >= 0x20 && code != 0x7f) terminal_utf16_append(&units, code);
        }
        // Also steps past the end when the last line has no line feed, which ends the loop.
        at++; // the line feed
        if (units.count == 0) continue;
        terminal_editor_remember(editor, dynarray_at<char16_t>(&units, 0), units.count);
        // Counts each line that is not empty, whether or not terminal_editor_remember kept it.
        lines++;
    }
    dynarray_destroy(&units);
    return lines;
}

void terminal_editor_append_utf8(const DynArray* units, DynArray* bytes) {
    const char16_t* text = dynarray_at<char16_t>(units, 0);
    for (uint32_t i = 0; i < units->count; i++) {
        uint32_t code = text[i];
        // A high surrogate followed by a low one is joined into one code point; any other
        // surrogate becomes U+FFFD, three bytes EF BF BD.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units->count && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = TERMINAL_REPLACEMENT;
        }
        uint8_t out[4];
        uint32_t length = 0;
        // Example: U+00E9 gives C3 A9 in the two-byte branch: 0xC0 | 0x03 and 0x80 | 0x29.
        if (code < 0x80) {
            out[length++] = uint8_t(code);
        } else if (code < 0x800) {
            out[length++] = uint8_t(0xC0 | code >> 6);
            out[length++] = uint8_t(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out[length++] = uint8_t(0xE0 | code >> 12);
            out[length++] = uint8_t(0x80 | (code >> 6 & 0x3F));
            out[length++] = uint8_t(0x80 | (code & 0x3F));
        } else {
            out[length++] = uint8_t(0xF0 | code >> 18);
            out[length++] = uint8_t(0x80 | (code >> 12 & 0x3F));
            out[length++] = uint8_t(0x80 | (code >> 6 & 0x3F));
            out[length++] = uint8_t(0x80 | (code & 0x3F));
        }
        dynarray_append(bytes, out, length);
    }
}

// Each history line owns its own units, so these are freed before the history's array itself.
void terminal_editor_destroy(TerminalEditor* editor) {
    dynarray_destroy(&editor->text);
    for (uint32_t i = 0; i < editor->history.count; i++)
        dynarray_destroy(dynarray_at<DynArray>(&editor->history, i));
    dynarray_destroy(&editor->history);
    dynarray_destroy(&editor->typed);
    *editor = terminal_editor_make();
}
