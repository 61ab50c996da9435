// Making the two stages of a shader text without GL: the tokeniser, where the entry functions
// are, what each stage keeps, blanks and exchanges, and that no line ever moves.
#include "formats/glsl_lexer.h"
#include "formats/shader_stages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const uint8_t* bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

// The stage's text with runs of blanks squeezed to one, so expectations stay readable; lines are
// compared separately.
std::string squeeze(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

struct Stages {
    std::string vertex, fragment;
    std::vector<ShaderFragmentOutput> outputs;
};

Stages make_stages(const std::string& text) {
    Stages stages;
    ShaderEntry vert{}, frag{};
    EXPECT_TRUE(shader_stages_find(bytes(text), uint32_t(text.size()), &vert, &frag));
    DynArray out = dynarray_make(1);
    DynArray outputs = dynarray_make(sizeof(ShaderFragmentOutput));
    shader_stage_text(bytes(text), uint32_t(text.size()), vert, frag, SHADER_STAGE_VERTEX, &out,
                      nullptr);
    stages.vertex.assign(reinterpret_cast<const char*>(out.data), out.count);
    shader_stage_text(bytes(text), uint32_t(text.size()), vert, frag, SHADER_STAGE_FRAGMENT, &out,
                      &outputs);
    stages.fragment.assign(reinterpret_cast<const char*>(out.data), out.count);
    for (uint32_t i = 0; i < outputs.count; i++)
        stages.outputs.push_back(*dynarray_at<ShaderFragmentOutput>(&outputs, i));
    dynarray_destroy(&out);
    dynarray_destroy(&outputs);
    // Every line feed stays where it was, counted by line.
    for (const std::string* stage : {&stages.vertex, &stages.fragment}) {
        std::vector<size_t> want, got;
        for (size_t i = 0, line = 0; i < text.size(); i++)
            if (text[i] == '\n') want.push_back(line++);
        for (size_t i = 0, line = 0; i < stage->size(); i++)
            if ((*stage)[i] == '\n') got.push_back(line++);
        EXPECT_EQ(got, want);
    }
    return stages;
}

} // namespace

TEST(GlslLexer, TokensCommentsAndDirectives) {
    const std::string text =
        "#version 150\n  # define A(x) x /* a\n b */ \\\n y\nfloat tmin=1.5e-3;"
        "// in\n/* out */ a.b+=0x1F; #not\n";
    GlslLexer lexer;
    glsl_lexer_init(&lexer, bytes(text), uint32_t(text.size()));
    std::vector<std::pair<GlslTokenKind, std::string>> tokens;
    while (glsl_lexer_next(&lexer))
        tokens.push_back({lexer.kind, text.substr(lexer.start, lexer.end - lexer.start)});
    const std::vector<std::pair<GlslTokenKind, std::string>> want = {
        {GLSL_TOKEN_DIRECTIVE, "#version 150"},
        // A block comment and an escaped line feed both carry a directive on.
        {GLSL_TOKEN_DIRECTIVE, "# define A(x) x /* a\n b */ \\\n y"},
        {GLSL_TOKEN_IDENTIFIER, "float"},
        {GLSL_TOKEN_IDENTIFIER, "tmin"},
        {GLSL_TOKEN_PUNCT, "="},
        {GLSL_TOKEN_NUMBER, "1.5e-3"},
        {GLSL_TOKEN_PUNCT, ";"},
        {GLSL_TOKEN_COMMENT, "// in"},
        {GLSL_TOKEN_COMMENT, "/* out */"},
        {GLSL_TOKEN_IDENTIFIER, "a"},
        {GLSL_TOKEN_PUNCT, "."},
        {GLSL_TOKEN_IDENTIFIER, "b"},
        {GLSL_TOKEN_PUNCT, "+"},
        {GLSL_TOKEN_PUNCT, "="},
        {GLSL_TOKEN_NUMBER, "0x1F"},
        {GLSL_TOKEN_PUNCT, ";"},
        // '#' in the middle of a line is not a directive.
        {GLSL_TOKEN_PUNCT, "#"},
        {GLSL_TOKEN_IDENTIFIER, "not"},
    };
    EXPECT_EQ(tokens, want);
    EXPECT_FALSE(glsl_lexer_next(&lexer));
    EXPECT_EQ(lexer.kind, GLSL_TOKEN_END);
    EXPECT_EQ(glsl_lexer_line(bytes(text), uint32_t(text.size()), uint32_t(text.find("tmin"))), 5u);

    // An unterminated comment runs to the end; nothing is read past it.
    const std::string open = "a /* never closed";
    glsl_lexer_init(&lexer, bytes(open), uint32_t(open.size()));
    ASSERT_TRUE(glsl_lexer_next(&lexer));
    ASSERT_TRUE(glsl_lexer_next(&lexer));
    EXPECT_EQ(lexer.kind, GLSL_TOKEN_COMMENT);
    EXPECT_EQ(lexer.end, open.size());
}

TEST(ShaderStages, EntriesAreFoundAsTokens) {
    struct Case {
        const char* text;
        bool found;
        size_t vert, frag; // offsets of `void`
    } cases[] = {
        {"void vert() {}\nvoid frag() {}", true, 0, 15},
        // In a comment or a directive they do not count; blanks and comments may stand between.
        {"// void vert(\n#define X void frag(\nvoid  vert /*c*/ () {} void\nfrag() {}", true, 35,
         58},
        {"void vert() {}\nvoid fragment() {}", false, 0, 0},
        {"voidvert() {} void frag() {}", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        ShaderEntry vert{}, frag{};
        EXPECT_EQ(shader_stages_find(bytes(text), uint32_t(text.size()), &vert, &frag), c.found);
        if (!c.found) continue;
        EXPECT_EQ(vert.start, c.vert);
        EXPECT_EQ(frag.start, c.frag);
        EXPECT_EQ(text.substr(vert.name, 4), "vert");
        EXPECT_EQ(text.substr(frag.name, 4), "frag");
    }
}

TEST(ShaderStages, OnlyGlobalQualifiersAreExchanged) {
    const std::string text =
        "#version 150\n"
        "#define OUTPUT out\n"
        "in vec3 in_Position; // in and out\n"
        "flat out int id; out vec2 uv, screen;\n"
        "uniform Block { float gain; float lin; };\n"
        "float tmin = 0.1, dmin = 0.0;\n"
        "float helper(const in float x, out float y, inout float z) { "
        "float fadeout = x; y = fadeout; return tmin; }\n"
        "void vert() { float y, z; helper(1.0, y, z); }\n"
        "void frag() { float y, z; gl_FragColor = vec4(helper(uv.x, y, z)); }\n";
    Stages stages = make_stages(text);
    EXPECT_EQ(squeeze(stages.fragment),
              "#version 150\n#define OUTPUT out\nout vec3 in_Position; // in and out\n"
              "flat in int id; in vec2 uv, screen;\n"
              "uniform Block { float gain; float lin; };\nfloat tmin = 0.1, dmin = 0.0;\n"
              "float helper(const in float x, out float y, inout float z) { float fadeout = x; y "
              "= fadeout; return tmin; }\n \n"
              "void main() { float y, z; gl_FragColor = vec4(helper(uv.x, y, z)); }\n");
    // The vertex stage exchanges nothing and keeps its length.
    EXPECT_EQ(stages.vertex.size(), text.size());
    EXPECT_EQ(
        squeeze(stages.vertex),
        squeeze(
            text.substr(0, text.find("void frag")).replace(text.find("void vert") + 5, 4, "main")) +
            " \n");
}

TEST(ShaderStages, TheOtherStageIsBlankedWhateverItHolds) {
    // Block comments, nested braces and directives inside the entries; a conditional directive
    // survives blanking so that #if nesting holds, anything else goes.
    const std::string text = "#version 150\n"
                             "void vert() {\n"
                             "    /* a comment */ if (true) { { gl_Position = vec4(0.0); } }\n"
                             "#ifdef X\n"
                             "#define ONLY_VERTEX 1\n"
                             "#endif\n"
                             "}\n"
                             "void frag() { /* colour */ gl_FragColor = vec4(1.0); }\n"
                             "/* after frag */ float late() { return 1.0; }\n";
    Stages stages = make_stages(text);
    EXPECT_EQ(squeeze(stages.fragment),
              "#version 150\n \n \n#ifdef X\n \n#endif\n \n"
              "void main() { /* colour */ gl_FragColor = vec4(1.0); }\n/* after frag */ \n");
    EXPECT_EQ(squeeze(stages.vertex),
              "#version 150\nvoid main() {\n /* a comment */ if (true) { { gl_Position = "
              "vec4(0.0); } }\n#ifdef X\n#define ONLY_VERTEX 1\n#endif\n}\n \n \n");
}

TEST(ShaderStages, EachStageKeepsTheFunctionsItReaches) {
    const std::string text = "#version 150\n"
                             "float edge(float x) { return fwidth(x); }\n"
                             "float wave(float x) { return sin(x); }\n"
                             "float twice(float x) { return 2.0 * wave(x); }\n"
                             "float noise(vec2 p);\n"
                             "float noise(vec2 p) { return 0.5; }\n"
                             "float noise(vec3 p) { return noise(p.xy); }\n"
                             "#define NOISE(p) noise(p)\n"
                             "float viaMacro() { return NOISE(vec3(1.0)); }\n"
                             "const float k = wave(0.0) + 1.0;\n"
                             "float unused(float noise) { discard; return noise; }\n"
                             "void vert() { gl_Position = vec4(twice(k)); }\n"
                             "void frag() { gl_FragColor = vec4(edge(1.0) + viaMacro()); }\n";
    Stages stages = make_stages(text);
    // vert reaches twice, wave (through twice and the global initialiser); not edge's fwidth.
    EXPECT_EQ(squeeze(stages.vertex),
              "#version 150\n \nfloat wave(float x) { return sin(x); }\n"
              "float twice(float x) { return 2.0 * wave(x); }\nfloat noise(vec2 p);\n \n \n"
              "#define NOISE(p) noise(p)\n \nconst float k = wave(0.0) + 1.0;\n \n"
              "void main() { gl_Position = vec4(twice(k)); }\n \n");
    // frag reaches edge, viaMacro, both noise overloads through the macro, and wave through k.
    EXPECT_EQ(squeeze(stages.fragment),
              "#version 150\nfloat edge(float x) { return fwidth(x); }\n"
              "float wave(float x) { return sin(x); }\n \nfloat noise(vec2 p);\n"
              "float noise(vec2 p) { return 0.5; }\nfloat noise(vec3 p) { return noise(p.xy); }\n"
              "#define NOISE(p) noise(p)\nfloat viaMacro() { return NOISE(vec3(1.0)); }\n"
              "const float k = wave(0.0) + 1.0;\n \n \n"
              "void main() { gl_FragColor = vec4(edge(1.0) + viaMacro()); }\n");

    // A definition that a macro's use stands right before: only the definition goes.
    const std::string macro_made = "#version 150\n#define DEF(name) float name() { return 1.0; }\n"
                                   "DEF(one) float unused() { return fwidth(1.0); }\n"
                                   "void vert() { gl_Position = vec4(one()); }\nvoid frag() {}\n";
    Stages made = make_stages(macro_made);
    EXPECT_NE(made.vertex.find("DEF(one) "), std::string::npos);
    EXPECT_EQ(made.vertex.find("fwidth"), std::string::npos);

    // Braces that only balance once the preprocessor has chosen: nothing is blanked by reach.
    const std::string unbalanced = "#version 150\n#ifdef A\nfloat f() {\n#else\nfloat f(int x) {\n"
                                   "#endif\n return fwidth(1.0); }\n"
                                   "void vert() {}\nvoid frag() {}\n";
    Stages kept = make_stages(unbalanced);
    EXPECT_NE(kept.vertex.find("fwidth"), std::string::npos);
}

TEST(ShaderStages, LayoutOutDeclaresFragmentOutputs) {
    const std::string text = "#version 150\n"
                             "layout(location = 1) out vec4 glow;\n"
                             "layout (location=0) out highp vec4 colour[2];\n"
                             "layout(std140) uniform B { vec4 tint; };\n"
                             "out vec2 uv;\n"
                             "void vert() { uv = vec2(0.0); }\n"
                             "void frag() { colour[0] = tint; glow = vec4(uv, 0.0, 1.0); }\n";
    Stages stages = make_stages(text);
    EXPECT_EQ(squeeze(stages.vertex),
              "#version 150\n \n \nlayout(std140) uniform B { vec4 tint; };\nout vec2 uv;\n"
              "void main() { uv = vec2(0.0); }\n \n");
    EXPECT_EQ(squeeze(stages.fragment),
              "#version 150\n out vec4 glow;\n out highp vec4 colour[2];\n"
              "layout(std140) uniform B { vec4 tint; };\nin vec2 uv;\n \n"
              "void main() { colour[0] = tint; glow = vec4(uv, 0.0, 1.0); }\n");
    ASSERT_EQ(stages.outputs.size(), 2u);
    EXPECT_EQ(text.substr(stages.outputs[0].name_start, stages.outputs[0].name_length), "glow");
    EXPECT_EQ(stages.outputs[0].location, 1u);
    EXPECT_EQ(text.substr(stages.outputs[1].name_start, stages.outputs[1].name_length), "colour");
    EXPECT_EQ(stages.outputs[1].location, 0u);
}

// A layout line whose "out" names nothing is exchanged like any other global qualifier, in its
// place in the text, also when a global "in" follows it within the same statement.
TEST(ShaderStages, NamelessLayoutOutIsExchangedInTextOrder) {
    const std::string text = "#version 150\n"
                             "layout(location = 0) out = in;\n"
                             "layout(location = 1) out [2] in;\n"
                             "void vert() { gl_Position = vec4(0.0); }\n"
                             "void frag() { }\n";
    Stages stages = make_stages(text);
    EXPECT_EQ(squeeze(stages.fragment), "#version 150\nlayout(location = 0) in = out;\n"
                                        "layout(location = 1) in [2] out;\n \n"
                                        "void main() { }\n");
}
