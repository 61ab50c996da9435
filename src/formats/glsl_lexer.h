// A small GLSL tokeniser: one record holds the state, glsl_lexer_next yields the next token with
// its kind and byte range. Comments and preprocessor lines are tokens of their own, blanks are
// skipped, nothing is allocated, and a byte offset maps back to its line with glsl_lexer_line.
// It knows only enough of the language to tell code from comments and directives: operators come
// as single punctuation bytes and numbers are not checked.
#pragma once

#include <cstdint>

enum GlslTokenKind : uint8_t {
    GLSL_TOKEN_END,        // no more tokens; start == end == the text's length
    GLSL_TOKEN_IDENTIFIER, // a name or keyword: [A-Za-z_][A-Za-z0-9_]*
    GLSL_TOKEN_NUMBER,     // a numeric literal, suffixes and exponent included
    GLSL_TOKEN_PUNCT,      // any other single byte
    GLSL_TOKEN_COMMENT,    // "//" to the line's end (line feed excluded) or "/*" to "*/"
    GLSL_TOKEN_DIRECTIVE,  // a line whose first non-blank is '#', to its unescaped line feed
};

struct GlslLexer {
    const uint8_t* text; // borrowed, valid while lexing; not NUL-terminated
    uint32_t count;      // bytes of text
    uint32_t at;         // where scanning goes on
    bool line_start;     // only blanks (and comments) since the last line feed
    GlslTokenKind kind;  // the token yielded last
    uint32_t start;      // its first byte
    uint32_t end;        // one past its last byte
};

void glsl_lexer_init(GlslLexer* lexer, const uint8_t* text, uint32_t count);

// Moves to the next token; false (and kind GLSL_TOKEN_END) once the text is used up.
bool glsl_lexer_next(GlslLexer* lexer);

// Whether the token just yielded is exactly the given word.
bool glsl_lexer_is(const GlslLexer* lexer, const char* word);

// The line (from 1) holding byte `position` of the text.
uint32_t glsl_lexer_line(const uint8_t* text, uint32_t count, uint32_t position);
