#include "formats/glsl_lexer.h"

#include <cstring>

static bool glsl_is_name_start(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

static bool glsl_is_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

static bool glsl_is_blank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void glsl_lexer_init(GlslLexer* lexer, const uint8_t* text, uint32_t count) {
    *lexer = GlslLexer{text, count, 0, true, GLSL_TOKEN_END, 0, 0};
}

// One past the end of the block comment that starts at `at` ("/*"); the text's end when open.
static uint32_t glsl_block_comment_end(const GlslLexer* lexer, uint32_t at) {
    for (uint32_t i = at + 2; i + 1 < lexer->count; i++)
        if (lexer->text[i] == '*' && lexer->text[i + 1] == '/') return i + 2;
    return lexer->count;
}

// A directive runs to the first line feed that no backslash escapes and no block comment hides.
static uint32_t glsl_directive_end(const GlslLexer* lexer, uint32_t at) {
    const uint8_t* t = lexer->text;
    uint32_t i = at;
    while (i < lexer->count) {
        if (t[i] == '\n') {
            uint32_t back = i;
            if (back > at && t[back - 1] == '\r') back--;
            if (back > at && t[back - 1] == '\\') {
                i++;
                continue;
            }
            return i;
        }
        if (t[i] == '/' && i + 1 < lexer->count && t[i + 1] == '*') {
            i = glsl_block_comment_end(lexer, i);
            continue;
        }
        if (t[i] == '/' && i + 1 < lexer->count && t[i + 1] == '/') {
            while (i < lexer->count && t[i] != '\n')
                i++;
            return i;
        }
        i++;
    }
    return i;
}

bool glsl_lexer_next(GlslLexer* lexer) {
    const uint8_t* t = lexer->text;
    uint32_t n = lexer->count;
    uint32_t i = lexer->at;
    while (i < n && glsl_is_blank(t[i])) {
        if (t[i] == '\n') lexer->line_start = true;
        i++;
    }
    lexer->start = i;
    if (i >= n) {
        lexer->kind = GLSL_TOKEN_END;
        lexer->at = lexer->end = n;
        return false;
    }
    uint8_t c = t[i];
    bool at_line_start = lexer->line_start;
    lexer->line_start = false;
    if (c == '/' && i + 1 < n && t[i + 1] == '/') {
        lexer->kind = GLSL_TOKEN_COMMENT;
        while (i < n && t[i] != '\n')
            i++;
        lexer->line_start = at_line_start;
    } else if (c == '/' && i + 1 < n && t[i + 1] == '*') {
        lexer->kind = GLSL_TOKEN_COMMENT;
        i = glsl_block_comment_end(lexer, i);
        lexer->line_start = at_line_start;
    } else if (c == '#' && at_line_start) {
        lexer->kind = GLSL_TOKEN_DIRECTIVE;
        i = glsl_directive_end(lexer, i);
    } else if (glsl_is_name_start(c)) {
        lexer->kind = GLSL_TOKEN_IDENTIFIER;
        while (i < n && (glsl_is_name_start(t[i]) || glsl_is_digit(t[i])))
            i++;
    } else if (glsl_is_digit(c) || (c == '.' && i + 1 < n && glsl_is_digit(t[i + 1]))) {
        lexer->kind = GLSL_TOKEN_NUMBER;
        bool hex = c == '0' && i + 1 < n && (t[i + 1] == 'x' || t[i + 1] == 'X');
        i++;
        while (i < n) {
            uint8_t d = t[i];
            bool exponent_sign =
                !hex && (d == '+' || d == '-') && (t[i - 1] == 'e' || t[i - 1] == 'E');
            if (!(glsl_is_name_start(d) || glsl_is_digit(d) || d == '.' || exponent_sign)) break;
            i++;
        }
    } else {
        lexer->kind = GLSL_TOKEN_PUNCT;
        i++;
    }
    lexer->at = lexer->end = i;
    return true;
}

bool glsl_lexer_is(const GlslLexer* lexer, const char* word) {
    size_t length = strlen(word);
    return lexer->end - lexer->start == length &&
           memcmp(lexer->text + lexer->start, word, length) == 0;
}

uint32_t glsl_lexer_line(const uint8_t* text, uint32_t count, uint32_t position) {
    uint32_t line = 1;
    for (uint32_t i = 0; i < position && i < count; i++)
        if (text[i] == '\n') line++;
    return line;
}
