// A line edited key by key, as the Windows console hands the keys over.
#include "platform/terminal_editor.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Keys written as text: a character is typed; <L> <R> <WL> <WR> <H> <E> <B> <D> <U> <N> (down)
// <X> (Escape) <Z> (Ctrl+Z) and <Enter> are the other keys.
struct Outcome {
    std::u16string text;
    uint32_t cursor;
    TerminalEdit last;
};

Outcome type_keys(TerminalEditor* editor, const std::u16string& keys) {
    static const struct {
        const char16_t* name;
        TerminalKey key;
    } named[] = {{u"<L>", TERMINAL_KEY_LEFT},       {u"<R>", TERMINAL_KEY_RIGHT},
                 {u"<WL>", TERMINAL_KEY_WORD_LEFT}, {u"<WR>", TERMINAL_KEY_WORD_RIGHT},
                 {u"<H>", TERMINAL_KEY_HOME},       {u"<E>", TERMINAL_KEY_END},
                 {u"<B>", TERMINAL_KEY_BACKSPACE},  {u"<D>", TERMINAL_KEY_DELETE},
                 {u"<U>", TERMINAL_KEY_UP},         {u"<N>", TERMINAL_KEY_DOWN},
                 {u"<X>", TERMINAL_KEY_ESCAPE},     {u"<Z>", TERMINAL_KEY_END_OF_INPUT},
                 {u"<Enter>", TERMINAL_KEY_ENTER}};
    TerminalEdit last = TERMINAL_EDIT_TYPING;
    for (size_t i = 0; i < keys.size();) {
        bool found = false;
        for (const auto& n : named) {
            std::u16string name = n.name;
            if (keys.compare(i, name.size(), name) == 0) {
                last = terminal_editor_key(editor, n.key, 0);
                i += name.size();
                found = true;
                break;
            }
        }
        if (!found) last = terminal_editor_key(editor, TERMINAL_KEY_TEXT, keys[i++]);
    }
    const char16_t* units = dynarray_at<char16_t>(&editor->text, 0);
    return {std::u16string(units, units + editor->text.count), editor->cursor, last};
}

void remember(TerminalEditor* editor, const std::u16string& line) {
    terminal_editor_remember(editor, line.data(), uint32_t(line.size()));
}

} // namespace

// What the keys do to the text and the cursor, one line at a time, and when a line is taken or the
// input ends. The history holds "shader 0 a.glsl" and "capture" (newest).
TEST(TerminalEditor, KeysEditTheLineAndBrowseTheHistory) {
    const struct {
        const char16_t* keys;
        const char16_t* text;
        uint32_t cursor;
        TerminalEdit last;
    } cases[] = {
        {u"help", u"help", 4, TERMINAL_EDIT_TYPING},
        {u"rate 27<B>5<H>frame<Enter>", u"framerate 25", 5, TERMINAL_EDIT_LINE},
        {u"xcapture<H><D><E> 30", u"capture 30", 10, TERMINAL_EDIT_TYPING},
        {u"ab<L><L><L><B>c<R><R><R>d", u"cabd", 4, TERMINAL_EDIT_TYPING},
        {u"shader 0  a.glsl<WL>", u"shader 0  a.glsl", 10, TERMINAL_EDIT_TYPING},
        {u"shader 0  a.glsl<WL><WL>", u"shader 0  a.glsl", 7, TERMINAL_EDIT_TYPING},
        {u"shader 0 a<H><WR>", u"shader 0 a", 6, TERMINAL_EDIT_TYPING},
        {u"shader 0 a<H><WR><WR>", u"shader 0 a", 8, TERMINAL_EDIT_TYPING},
        {u"render<X>", u"", 0, TERMINAL_EDIT_TYPING},
        {u"<Z>", u"", 0, TERMINAL_EDIT_END},
        {u"x<Z>", u"x", 1, TERMINAL_EDIT_TYPING}, // Ctrl+Z ends the input only on an empty line
        {u"<U>", u"capture", 7, TERMINAL_EDIT_TYPING},
        {u"<U><U>", u"shader 0 a.glsl", 15, TERMINAL_EDIT_TYPING},
        {u"<U><U><U>", u"shader 0 a.glsl", 15, TERMINAL_EDIT_TYPING}, // the oldest stays
        // Down past the newest line gives back what was being typed.
        {u"fra<U><U><N><N>", u"fra", 3, TERMINAL_EDIT_TYPING},
        {u"fra<U><N><N><N>", u"fra", 3, TERMINAL_EDIT_TYPING},
        {u"<U><B><B><B>ure 3", u"capture 3", 9, TERMINAL_EDIT_TYPING},
        // Keys at the ends of the line do nothing.
        {u"<B><D><L><N>a<R><WR><D>", u"a", 1, TERMINAL_EDIT_TYPING},
        // A character of two units (U+1F600) is stepped over and deleted whole.
        {u"a\xD83D\xDE00"
         u"b<L><L><B>",
         u"\xD83D\xDE00"
         u"b",
         0, TERMINAL_EDIT_TYPING},
        {u"a\xD83D\xDE00"
         u"b<L><L><L><R><D>",
         u"ab", 1, TERMINAL_EDIT_TYPING},
    };
    for (const auto& c : cases) {
        TerminalEditor editor = terminal_editor_make();
        remember(&editor, u"shader 0 a.glsl");
        remember(&editor, u"capture");
        terminal_editor_begin_line(&editor);
        Outcome got = type_keys(&editor, c.keys);
        std::u16string keys = c.keys;
        SCOPED_TRACE(std::string(keys.begin(), keys.end()));
        EXPECT_EQ(got.text, std::u16string(c.text));
        EXPECT_EQ(got.cursor, c.cursor);
        EXPECT_EQ(got.last, c.last);
        terminal_editor_destroy(&editor);
    }
}

// Lines taken go into the history, newest last, without empty lines or one repeated at once, and a
// recalled line edited and taken is a new line while the older one stays as it was.
TEST(TerminalEditor, TakenLinesBecomeTheHistory) {
    TerminalEditor editor = terminal_editor_make();
    std::vector<bool> taken_new;
    for (const char16_t* keys :
         {u"render<Enter>", u"<Enter>", u"capture<Enter>", u"<U><Enter>", u"<U><U><B>x<Enter>"}) {
        terminal_editor_begin_line(&editor);
        EXPECT_EQ(type_keys(&editor, keys).last, TERMINAL_EDIT_LINE);
        taken_new.push_back(editor.taken_is_new);
    }
    EXPECT_EQ(taken_new, (std::vector<bool>{true, false, true, false, true}));
    std::vector<std::u16string> lines;
    for (uint32_t i = 0; i < editor.history.count; i++) {
        const DynArray* line = dynarray_at<DynArray>(&editor.history, i);
        const char16_t* units = dynarray_at<char16_t>(line, 0);
        lines.emplace_back(units, units + line->count);
    }
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"render", u"capture", u"rendex"}));

    // Past the limit the oldest lines go.
    for (uint32_t i = 0; i < TERMINAL_HISTORY_LINES + 5; i++) {
        std::u16string line = u"line ";
        for (char c : std::to_string(i))
            line += char16_t(c);
        remember(&editor, line);
    }
    ASSERT_EQ(editor.history.count, TERMINAL_HISTORY_LINES);
    const DynArray* oldest = dynarray_at<DynArray>(&editor.history, 0);
    EXPECT_EQ(std::u16string(dynarray_at<char16_t>(oldest, 0),
                             dynarray_at<char16_t>(oldest, 0) + oldest->count),
              u"line 5");
    terminal_editor_destroy(&editor);
}

// The history file's text: UTF-8 lines read into the history and written back as they were, a
// file from an editor that ends lines in CR LF read the same, and bytes that are not UTF-8 read as
// U+FFFD rather than lost or taken as another character.
TEST(TerminalEditor, HistoryFileTextRoundTrips) {
    const struct {
        const char* file;
        const char* written; // the history written back
        uint32_t lines;
    } cases[] = {
        {"render\nshader 0 \xc3\xa9t\xc3\xa9.glsl\n", "render\nshader 0 \xc3\xa9t\xc3\xa9.glsl\n",
         2},
        {"a\r\n\r\nb", "a\nb\n", 2},
        {"ren\x01" "der\x7f\n\x02\x1b\n", "render\n", 1}, // control characters left out
        {"capture\ncapture\n\n", "capture\n", 2},      // read twice, kept once
        {"\xe2\x82\xac \xf0\x9f\x98\x80\n", "\xe2\x82\xac \xf0\x9f\x98\x80\n", 1},
        // A stray continuation byte, a cut-off character, an over-long '/' and a surrogate; the
        // two middle lines read the same and are kept once.
        {"x\x80y\n\xe2\x82\n\xc0\xaf\n\xed\xa0\x80\n",
         "x\xef\xbf\xbdy\n\xef\xbf\xbd\xef\xbf\xbd\n\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TerminalEditor editor = terminal_editor_make();
        EXPECT_EQ(terminal_editor_read_history(&editor, c.file, uint32_t(strlen(c.file))), c.lines);
        DynArray bytes = dynarray_make(1);
        for (uint32_t i = 0; i < editor.history.count; i++) {
            terminal_editor_append_utf8(dynarray_at<DynArray>(&editor.history, i), &bytes);
            dynarray_append(&bytes, "\n", 1);
        }
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data), bytes.count), c.written);
        dynarray_destroy(&bytes);
        terminal_editor_destroy(&editor);
    }
    // A surrogate typed without its partner is written as U+FFFD.
    TerminalEditor editor = terminal_editor_make();
    type_keys(&editor, u"a\xD83D");
    DynArray bytes = dynarray_make(1);
    terminal_editor_append_utf8(&editor.text, &bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data), bytes.count), "a\xef\xbf\xbd");
    dynarray_destroy(&bytes);
    terminal_editor_destroy(&editor);
}
