#include "formats/shader_stages.h"

#include "formats/glsl_lexer.h"

#include <cstring>

// ---- Records ------------------------------------------------------------------------------------

// A token of the part a stage keeps (code or directive; comments are not kept).
struct StageToken {
    uint32_t start;     // byte offset in the text
    uint32_t end;       // one past its last byte
    GlslTokenKind kind; // never GLSL_TOKEN_COMMENT or GLSL_TOKEN_END
};

// A function definition or a macro: something a stage may reach by its name.
struct StageSymbol {
    uint32_t name_start;  // byte offset of the name
    uint32_t name_length; // bytes of the name
    uint32_t first;       // function: index of its first code token; macro: its directive token
    uint32_t last;        // function: index of its closing brace; macro: == first
    uint32_t next;        // next symbol in the same hash bucket, or UINT32_MAX
    bool macro;           // a #define rather than a function
    bool reached;         // the stage's entry reaches it
};

// A `layout(location = N) out` declaration.
struct StageOutput {
    ShaderFragmentOutput output; // its name and location
    uint32_t layout_start;       // first byte of `layout`
    uint32_t layout_end;         // one past its ")"
    uint32_t declaration_start;  // first byte of the declaration
    uint32_t declaration_end;    // one past its ";"
};

// Everything one stage's parse works on; the arrays are released when the stage text is made.
struct StageParse {
    const uint8_t* text; // the shader text, borrowed
    uint32_t count;      // its bytes
    DynArray code;       // StageToken: the kept code tokens in order
    DynArray directives; // StageToken: the kept directives in order
    DynArray symbols;    // StageSymbol
    DynArray buckets;    // uint32_t: first symbol of each bucket, a power of two of them
    DynArray roots;      // uint32_t: code tokens outside functions that may name a function
    DynArray exchanges;  // uint32_t: code tokens `in`/`out` qualifying a global declaration
    DynArray outputs;    // StageOutput
    bool balanced;       // braces and parentheses matched: functions are known
};

static const uint32_t NONE = UINT32_MAX;

// ---- Token helpers ------------------------------------------------------------------------------

static bool stage_token_is(const StageParse* parse, const StageToken* token, const char* word) {
    size_t length = strlen(word);
    return token->end - token->start == length &&
           memcmp(parse->text + token->start, word, length) == 0;
}

static const StageToken* stage_code(const StageParse* parse, uint32_t index) {
    return dynarray_at<StageToken>(&parse->code, index);
}

static bool stage_punct(const StageParse* parse, uint32_t index, char c) {
    const StageToken* token = stage_code(parse, index);
    return token->kind == GLSL_TOKEN_PUNCT && parse->text[token->start] == c;
}

static bool stage_identifier(const StageParse* parse, uint32_t index) {
    return stage_code(parse, index)->kind == GLSL_TOKEN_IDENTIFIER;
}

// The directive's word ("define", "if", ...) as a lexer positioned on it; false when there is none.
static bool stage_directive_word(const uint8_t* text, const StageToken* directive,
                                 GlslLexer* lexer) {
    glsl_lexer_init(lexer, text + directive->start + 1, directive->end - directive->start - 1);
    return glsl_lexer_next(lexer) && lexer->kind == GLSL_TOKEN_IDENTIFIER;
}

static bool stage_directive_is_conditional(const uint8_t* text, const StageToken* directive) {
    GlslLexer lexer;
    if (!stage_directive_word(text, directive, &lexer)) return false;
    static const char* const words[] = {"if", "ifdef", "ifndef", "elif", "else", "endif"};
    for (const char* word : words)
        if (glsl_lexer_is(&lexer, word)) return true;
    return false;
}

// ---- Blanking -----------------------------------------------------------------------------------

static void stage_blank_bytes(DynArray* out, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; i++)
        if (out->data[i] != '\n') out->data[i] = ' ';
}

// Blanks [from, to) except the directives in it that `keep_all` or their being conditionals
// keeps.
static void stage_blank_range(const StageParse* parse, DynArray* out, uint32_t from, uint32_t to,
                              bool keep_all) {
    uint32_t at = from;
    for (uint32_t i = 0; i < parse->directives.count; i++) {
        const StageToken* directive = dynarray_at<StageToken>(&parse->directives, i);
        if (directive->start < from || directive->end > to) continue;
        if (!keep_all && !stage_directive_is_conditional(parse->text, directive)) continue;
        stage_blank_bytes(out, at, directive->start);
        at = directive->end;
    }
    stage_blank_bytes(out, at, to);
}

// ---- Symbols and reach --------------------------------------------------------------------------

static uint32_t stage_hash(const uint8_t* bytes, uint32_t length) {
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < length; i++)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

static void stage_add_symbol(StageParse* parse, uint32_t name_start, uint32_t name_length,
                             uint32_t first, uint32_t last, bool macro) {
    StageSymbol symbol = {name_start, name_length, first, last, NONE, macro, false};
    dynarray_append(&parse->symbols, &symbol, 1);
}

static void stage_index_symbols(StageParse* parse) {
    uint32_t size = 16;
    while (size < parse->symbols.count * 2)
        size *= 2;
    for (uint32_t i = 0; i < size; i++)
        dynarray_append(&parse->buckets, &NONE, 1);
    for (uint32_t i = 0; i < parse->symbols.count; i++) {
        StageSymbol* symbol = dynarray_at<StageSymbol>(&parse->symbols, i);
        uint32_t* bucket = dynarray_at<uint32_t>(
            &parse->buckets,
            stage_hash(parse->text + symbol->name_start, symbol->name_length) & (size - 1));
        symbol->next = *bucket;
        *bucket = i;
    }
}

// Marks every symbol of this name reached and puts the newly reached ones on the stack.
static void stage_reach_name(StageParse* parse, uint32_t start, uint32_t length, DynArray* stack) {
    uint32_t size = parse->buckets.count;
    uint32_t i = *dynarray_at<uint32_t>(&parse->buckets,
                                        stage_hash(parse->text + start, length) & (size - 1));
    for (; i != NONE; i = dynarray_at<StageSymbol>(&parse->symbols, i)->next) {
        StageSymbol* symbol = dynarray_at<StageSymbol>(&parse->symbols, i);
        if (symbol->reached || symbol->name_length != length ||
            memcmp(parse->text + symbol->name_start, parse->text + start, length) != 0)
            continue;
        symbol->reached = true;
        dynarray_append(stack, &i, 1);
    }
}

// Reaches every name a symbol's body uses.
static void stage_reach_body(StageParse* parse, const StageSymbol* symbol, DynArray* stack) {
    if (!symbol->macro) {
        for (uint32_t k = symbol->first; k <= symbol->last; k++) {
            const StageToken* token = stage_code(parse, k);
            if (token->kind == GLSL_TOKEN_IDENTIFIER)
                stage_reach_name(parse, token->start, token->end - token->start, stack);
        }
        return;
    }
    const StageToken* directive = dynarray_at<StageToken>(&parse->directives, symbol->first);
    GlslLexer lexer;
    glsl_lexer_init(&lexer, parse->text, directive->end);
    lexer.at = symbol->name_start + symbol->name_length;
    while (glsl_lexer_next(&lexer))
        if (lexer.kind == GLSL_TOKEN_IDENTIFIER)
            stage_reach_name(parse, lexer.start, lexer.end - lexer.start, stack);
}

static void stage_reach(StageParse* parse, uint32_t entry_name) {
    stage_index_symbols(parse);
    DynArray stack = dynarray_make(sizeof(uint32_t));
    for (uint32_t i = 0; i < parse->symbols.count; i++) {
        StageSymbol* symbol = dynarray_at<StageSymbol>(&parse->symbols, i);
        if (symbol->macro || symbol->name_start != entry_name) continue;
        symbol->reached = true;
        dynarray_append(&stack, &i, 1);
    }
    for (uint32_t i = 0; i < parse->roots.count; i++) {
        const StageToken* token = stage_code(parse, *dynarray_at<uint32_t>(&parse->roots, i));
        stage_reach_name(parse, token->start, token->end - token->start, &stack);
    }
    while (stack.count > 0) {
        uint32_t i = *dynarray_at<uint32_t>(&stack, --stack.count);
        StageSymbol symbol = *dynarray_at<StageSymbol>(&parse->symbols, i);
        stage_reach_body(parse, &symbol, &stack);
    }
    dynarray_destroy(&stack);
}

// ---- Parse --------------------------------------------------------------------------------------

// Collects the tokens: the code outside [hidden_from, hidden_to) and every directive, comments
// left out.
static void stage_collect_tokens(StageParse* parse, uint32_t hidden_from, uint32_t hidden_to) {
    GlslLexer lexer;
    glsl_lexer_init(&lexer, parse->text, parse->count);
    while (glsl_lexer_next(&lexer)) {
        if (lexer.kind == GLSL_TOKEN_COMMENT) continue;
        bool hidden = lexer.start >= hidden_from && lexer.start < hidden_to;
        StageToken token = {lexer.start, lexer.end, lexer.kind};
        // Hidden directives are kept too: blanking keeps the conditional ones.
        if (lexer.kind == GLSL_TOKEN_DIRECTIVE) dynarray_append(&parse->directives, &token, 1);
        if (hidden) continue;
        if (lexer.kind == GLSL_TOKEN_DIRECTIVE) {
            GlslLexer word;
            if (!stage_directive_word(parse->text, &token, &word) ||
                !glsl_lexer_is(&word, "define"))
                continue;
            // The macro's name follows "define".
            if (!glsl_lexer_next(&word) || word.kind != GLSL_TOKEN_IDENTIFIER) continue;
            stage_add_symbol(parse, token.start + 1 + word.start, word.end - word.start,
                             parse->directives.count - 1, parse->directives.count - 1, true);
        } else {
            dynarray_append(&parse->code, &token, 1);
        }
    }
}

// The location written in the layout qualifier whose "(" is code token `open` and ")" `close`;
// false when it names none.
static bool stage_layout_location(const StageParse* parse, uint32_t open, uint32_t close,
                                  uint32_t* location) {
    for (uint32_t k = open + 1; k + 2 < close; k++) {
        if (!stage_token_is(parse, stage_code(parse, k), "location") ||
            !stage_punct(parse, k + 1, '='))
            continue;
        const StageToken* number = stage_code(parse, k + 2);
        if (number->kind != GLSL_TOKEN_NUMBER) return false;
        uint32_t value = 0;
        for (uint32_t i = number->start; i < number->end; i++) {
            uint8_t c = parse->text[i];
            if (c < '0' || c > '9' || value > 1000000) return false;
            value = value * 10 + (c - '0');
        }
        *location = value;
        return true;
    }
    return false;
}

// The declared name of the declaration whose qualifier is code token `out` and which ends at
// `end` (its ';'): the last name before the first ',', '[', '=' or ';'.
static uint32_t stage_declared_name(const StageParse* parse, uint32_t out, uint32_t end) {
    uint32_t name = NONE;
    for (uint32_t k = out + 1; k < end; k++) {
        if (stage_punct(parse, k, ',') || stage_punct(parse, k, '[') || stage_punct(parse, k, '='))
            break;
        if (stage_identifier(parse, k)) name = k;
    }
    return name;
}

// Walks the kept code once: function definitions, names used outside functions, the global
// `in`/`out` qualifiers and the `layout(location = N) out` declarations.
static void stage_parse(StageParse* parse) {
    int32_t braces = 0, parens = 0;
    uint32_t declaration = NONE;  // first code token of the global declaration under way
    uint32_t open = NONE;         // last "(" opened at global depth
    uint32_t closed_open = NONE;  // the "(" of the last ")" that closed at global depth
    uint32_t closed = NONE;       // that ")"
    uint32_t function = NONE;     // code token of the name of the function being defined
    uint32_t layout_open = NONE;  // "(" of this declaration's layout qualifier, with a location
    uint32_t layout_close = NONE; // its ")"
    uint32_t layout_location = 0; // the location it names
    uint32_t layout_out = NONE;   // the `out` that follows it
    parse->balanced = true;
    for (uint32_t k = 0; k < parse->code.count; k++) {
        const StageToken* token = stage_code(parse, k);
        bool global = braces == 0 && parens == 0;
        if (global && declaration == NONE) declaration = k;
        uint8_t c = parse->text[token->start];
        if (token->kind == GLSL_TOKEN_PUNCT && c == '(') {
            if (global) open = k;
            parens++;
        } else if (token->kind == GLSL_TOKEN_PUNCT && c == ')') {
            if (--parens < 0) parse->balanced = false, parens = 0;
            if (braces == 0 && parens == 0 && open != NONE) {
                closed_open = open;
                closed = k;
                if (open > 0 && stage_token_is(parse, stage_code(parse, open - 1), "layout") &&
                    stage_layout_location(parse, open, k, &layout_location)) {
                    layout_open = open;
                    layout_close = k;
                }
            }
        } else if (token->kind == GLSL_TOKEN_PUNCT && c == '{') {
            if (global && closed == k - 1 && k > 0 && closed_open > 0 &&
                stage_identifier(parse, closed_open - 1)) {
                function = closed_open - 1;
                // The definition starts at its return type and qualifiers, so that whatever
                // stood before them in the same declaration (a macro's use) is not taken with it.
                uint32_t first = function;
                while (first > declaration &&
                       (stage_identifier(parse, first - 1) || stage_punct(parse, first - 1, '[') ||
                        stage_punct(parse, first - 1, ']') ||
                        stage_code(parse, first - 1)->kind == GLSL_TOKEN_NUMBER))
                    first--;
                declaration = first;
                // The header's names (types, parameters) are not uses.
                while (parse->roots.count > 0 &&
                       *dynarray_at<uint32_t>(&parse->roots, parse->roots.count - 1) >= declaration)
                    parse->roots.count--;
            }
            braces++;
        } else if (token->kind == GLSL_TOKEN_PUNCT && c == '}') {
            if (--braces < 0) parse->balanced = false, braces = 0;
            if (braces == 0 && function != NONE) {
                const StageToken* name = stage_code(parse, function);
                stage_add_symbol(parse, name->start, name->end - name->start, declaration, k,
                                 false);
                function = NONE;
                declaration = NONE;
                layout_open = layout_out = NONE;
            }
        } else if (token->kind == GLSL_TOKEN_PUNCT && c == ';' && global) {
            if (layout_out != NONE) {
                uint32_t name = stage_declared_name(parse, layout_out, k);
                if (name != NONE) {
                    const StageToken* n = stage_code(parse, name);
                    StageOutput output = {{n->start, n->end - n->start, layout_location},
                                          stage_code(parse, layout_open - 1)->start,
                                          stage_code(parse, layout_close)->end,
                                          stage_code(parse, declaration)->start,
                                          token->end};
                    dynarray_append(&parse->outputs, &output, 1);
                } else {
                    // A global "in" or "out" later in the statement may be listed already: the
                    // exchanges are applied in text order.
                    uint32_t at = parse->exchanges.count;
                    while (at > 0 && *dynarray_at<uint32_t>(&parse->exchanges, at - 1) > layout_out)
                        at--;
                    dynarray_insert(&parse->exchanges, &layout_out, at, 1);
                }
            }
            declaration = NONE;
            layout_open = layout_out = NONE;
        } else if (token->kind == GLSL_TOKEN_IDENTIFIER && function == NONE) {
            bool in = stage_token_is(parse, token, "in");
            bool out = stage_token_is(parse, token, "out");
            if (global && out && layout_open != NONE && layout_out == NONE) {
                layout_out = k;
            } else if (global && (in || out)) {
                dynarray_append(&parse->exchanges, &k, 1);
            } else {
                // A name followed by "(" after a type or "]" declares a function rather than
                // calling it.
                bool declares = k > 0 && k + 1 < parse->code.count &&
                                stage_punct(parse, k + 1, '(') &&
                                (stage_identifier(parse, k - 1) || stage_punct(parse, k - 1, ']'));
                if (!declares) dynarray_append(&parse->roots, &k, 1);
            }
        }
    }
    if (braces != 0 || parens != 0 || function != NONE) parse->balanced = false;
}

// ---- Stage text ---------------------------------------------------------------------------------

bool shader_stages_find(const uint8_t* text, uint32_t count, ShaderEntry* vert, ShaderEntry* frag) {
    ShaderEntry* entries[2] = {vert, frag};
    bool found[2] = {false, false};
    // The last two code tokens before the current one.
    uint32_t before_start[2] = {NONE, NONE}, before_end[2] = {NONE, NONE};
    GlslLexer lexer;
    glsl_lexer_init(&lexer, text, count);
    while (glsl_lexer_next(&lexer)) {
        if (lexer.kind == GLSL_TOKEN_COMMENT || lexer.kind == GLSL_TOKEN_DIRECTIVE) continue;
        if (lexer.kind == GLSL_TOKEN_PUNCT && text[lexer.start] == '(' && before_start[0] != NONE &&
            before_end[0] - before_start[0] == 4 && before_end[1] - before_start[1] == 4 &&
            memcmp(text + before_start[0], "void", 4) == 0) {
            for (int e = 0; e < 2; e++) {
                if (found[e] || memcmp(text + before_start[1], e == 0 ? "vert" : "frag", 4) != 0)
                    continue;
                *entries[e] = ShaderEntry{before_start[0], before_start[1]};
                found[e] = true;
            }
        }
        before_start[0] = before_start[1];
        before_end[0] = before_end[1];
        before_start[1] = lexer.start;
        before_end[1] = lexer.end;
    }
    return found[0] && found[1];
}

void shader_stage_text(const uint8_t* text, uint32_t count, ShaderEntry vert, ShaderEntry frag,
                       ShaderStage stage, DynArray* out, DynArray* outputs) {
    ShaderEntry own = stage == SHADER_STAGE_VERTEX ? vert : frag;
    ShaderEntry other = stage == SHADER_STAGE_VERTEX ? frag : vert;
    // Each entry's part runs to the other entry or to the text's end.
    uint32_t hidden_from = other.start;
    uint32_t hidden_to = other.start < own.start ? own.start : count;

    StageParse parse = {text,
                        count,
                        dynarray_make(sizeof(StageToken)),
                        dynarray_make(sizeof(StageToken)),
                        dynarray_make(sizeof(StageSymbol)),
                        dynarray_make(sizeof(uint32_t)),
                        dynarray_make(sizeof(uint32_t)),
                        dynarray_make(sizeof(uint32_t)),
                        dynarray_make(sizeof(StageOutput)),
                        true};
    stage_collect_tokens(&parse, hidden_from, hidden_to);
    stage_parse(&parse);

    out->count = 0;
    dynarray_append(out, text, count);
    stage_blank_range(&parse, out, hidden_from, hidden_to, false);
    memcpy(out->data + own.name, "main", 4);
    if (parse.balanced) {
        stage_reach(&parse, own.name);
        for (uint32_t i = 0; i < parse.symbols.count; i++) {
            const StageSymbol* symbol = dynarray_at<StageSymbol>(&parse.symbols, i);
            if (symbol->macro || symbol->reached) continue;
            stage_blank_range(&parse, out, stage_code(&parse, symbol->first)->start,
                              stage_code(&parse, symbol->last)->end, true);
        }
    }
    for (uint32_t i = 0; i < parse.outputs.count; i++) {
        const StageOutput* output = dynarray_at<StageOutput>(&parse.outputs, i);
        if (stage == SHADER_STAGE_VERTEX) {
            stage_blank_range(&parse, out, output->declaration_start, output->declaration_end,
                              true);
        } else {
            stage_blank_range(&parse, out, output->layout_start, output->layout_end, true);
            if (outputs) dynarray_append(outputs, &output->output, 1);
        }
    }
    if (stage == SHADER_STAGE_FRAGMENT && parse.exchanges.count > 0) {
        DynArray blanked = dynarray_make(1);
        dynarray_assign(&blanked, out);
        out->count = 0;
        uint32_t at = 0;
        for (uint32_t i = 0; i < parse.exchanges.count; i++) {
            const StageToken* token =
                stage_code(&parse, *dynarray_at<uint32_t>(&parse.exchanges, i));
            bool in = token->end - token->start == 2;
            dynarray_append(out, blanked.data + at, token->start - at);
            dynarray_append(out, in ? "out" : "in", in ? 3 : 2);
            at = token->end;
        }
        dynarray_append(out, blanked.data + at, blanked.count - at);
        dynarray_destroy(&blanked);
    }
    dynarray_destroy(&parse.code);
    dynarray_destroy(&parse.directives);
    dynarray_destroy(&parse.symbols);
    dynarray_destroy(&parse.buckets);
    dynarray_destroy(&parse.roots);
    dynarray_destroy(&parse.exchanges);
    dynarray_destroy(&parse.outputs);
}
