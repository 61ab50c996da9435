// Compiler messages name the user's file and line: through includes at any depth, with option
// lines and block comments in the text, in both stages, in a permutation other than the first,
// and in code pasted after the Shadertoy bridge.
#include "gl/pass_test_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct SourceFile {
    std::string name; // relative to the case's folder
    std::string text; // "ERR" marks the one faulty spot of the case
};

struct LocationCase {
    const char* name;
    std::vector<SourceFile> files; // the first is the pass's file
    const char* stage;             // the stage whose compilation fails
    std::string reported;          // the name the message must give for the file holding "ERR"
};

const std::string version = "#version 150\n";
const std::string vertex = "in vec3 in_Position;\nout vec2 uv;\n"
                           "void vert() {\n  uv = in_Position.xy;\n"
                           "  gl_Position = vec4(in_Position, 1.0);\n}\n";
const std::string fragment = "void frag() {\n  gl_FragColor = vec4(uv, 0.0, 1.0);\n}\n";

// The 1-based line of "ERR" in the text.
int marked_line(const std::string& text) {
    size_t at = text.find("ERR");
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + long(at), '\n'));
}

} // namespace

class ShaderLocationsGl : public PassGl {};

TEST_F(ShaderLocationsGl, ErrorsNameTheFileAndLineTheyStandOn) {
    const std::string faulty_frag =
        "void frag() {\n  vec2 a = uv;\n  gl_FragColor = vec4(a, ERR, 1.0);\n}\n";
    const LocationCase cases[] = {
        {"main file, fragment stage",
         {{"main.glsl", version + "// a comment\n" + vertex + faulty_frag}},
         "fragment",
         "main.glsl"},
        {"main file, fragment stage, on frag's own line",
         {{"main.glsl", version + vertex + "void frag() { gl_FragColor = vec4(ERR); }\n"}},
         "fragment",
         "main.glsl"},
        {"main file, vertex stage",
         {{"main.glsl", version +
                            "in vec3 in_Position;\nout vec2 uv;\nvoid vert() {\n"
                            "  uv = in_Position.xy * ERR;\n  gl_Position = vec4(1.0);\n}\n" +
                            fragment}},
         "vertex",
         "main.glsl"},
        {"include at the top, error inside it",
         {{"main.glsl", version + "#include \"common.glsl\"\n" + vertex + fragment},
          {"common.glsl", "float a = 1.0;\nfloat b = 2.0;\nfloat c = ERR;\n"}},
         "vertex",
         "common.glsl"},
        {"include in the middle, error in the main file after it",
         {{"main.glsl", version + "float a = 1.0;\n#include \"common.glsl\"\nfloat b = 2.0;\n" +
                            vertex + faulty_frag},
          {"common.glsl", "float c = 3.0;\nfloat d = 4.0;\nfloat e = 5.0;\nfloat f = 6.0;\n"}},
         "fragment",
         "main.glsl"},
        {"include standing inside a line, error after it",
         {{"main.glsl",
           version + "float shade = \n#include \"value.glsl\"\n;\n" + vertex + faulty_frag},
          {"value.glsl", "0.5"}},
         "fragment",
         "main.glsl"},
        {"nested includes, error three levels down",
         {{"main.glsl", version + "#include \"lib/top.glsl\"\n" + vertex + fragment},
          {"lib/top.glsl", "float top = 1.0;\n#include \"../shared/mid.glsl\"\n"},
          {"shared/mid.glsl", "#include \"deep.glsl\"\nfloat mid = 1.0;\n"},
          {"shared/deep.glsl", "float deep = 1.0;\nfloat broken = ERR;\n"}},
         "vertex",
         "shared/deep.glsl"},
        {"nested includes, error in a file after its include returns",
         {{"main.glsl", version + "#include \"lib/top.glsl\"\n" + vertex + fragment},
          {"lib/top.glsl", "#include \"inner.glsl\"\nfloat top = 1.0;\nfloat bad = ERR;\n"},
          {"lib/inner.glsl", "float inner = 1.0;\nfloat inner2 = 2.0;\n"}},
         "vertex",
         "lib/top.glsl"},
        {"option lines in the text, error only in a later permutation",
         {{"main.glsl",
           version + "#option FIRST\n#option SECOND\n#include \"opt.glsl\"\n" + vertex + fragment},
          {"opt.glsl", "#ifdef SECOND\nfloat s = 1.0;\nfloat t = ERR;\n#endif\n"}},
         "vertex",
         "opt.glsl"},
        {"vert from an include, error in the main file's frag",
         {{"main.glsl", version + "#include \"quad.glsl\"\n" + faulty_frag}, {"quad.glsl", vertex}},
         "fragment",
         "main.glsl"},
        {"vert from an include, error inside it",
         {{"main.glsl", version + "#include \"quad.glsl\"\n" + fragment},
          {"quad.glsl", "in vec3 in_Position;\nout vec2 uv;\nvoid vert() {\n"
                        "  uv = in_Position.xy + ERR;\n  gl_Position = vec4(1.0);\n}\n"}},
         "vertex",
         "quad.glsl"},
        {"block comments in both stages, error in frag after them",
         {{"main.glsl",
           version + "/* licence\n   two lines */\n#option GLOW\n" +
               "in vec3 in_Position;\nout vec2 uv;\nvoid vert() {\n  /* in vert,\n"
               "  over lines */\n  uv = in_Position.xy;\n  gl_Position = vec4(1.0);\n}\n"
               "void frag() {\n  /* colour */\n  gl_FragColor = vec4(uv, ERR, 1.0);\n}\n"}},
         "fragment",
         "main.glsl"},
        {"block comment in frag, error in vert",
         {{"main.glsl",
           version + "#option GLOW\nin vec3 in_Position;\nout vec2 uv;\n"
                     "void vert() {\n  uv = in_Position.xy * ERR;\n}\n"
                     "void frag() {\n  /* a } and a */ gl_FragColor = vec4(uv, 0.0, 1.0);\n}\n"}},
         "vertex",
         "main.glsl"},
        {"a helper only frag calls, error inside it",
         {{"main.glsl", version +
                            "/* helpers */\nfloat edge(float x) {\n  return fwidth(x) * ERR;\n}\n" +
                            vertex + "void frag() { gl_FragColor = vec4(edge(uv.x)); }\n"}},
         "fragment",
         "main.glsl"},
        {"pasted code through the Shadertoy bridge, error in mainImage",
         {{"main.glsl", version + "#include \"shadertoy.glsl\"\n/* Pasted. */\n"
                                  "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
                                  "    float tmin = 0.1; /* comment */\n"
                                  "    fragColor = vec4(tmin * ERR);\n}\n"},
          {"shadertoy.glsl", "BRIDGE"}},
         "fragment",
         "main.glsl"},
        {"an include between vert and frag, error in frag",
         {{"main.glsl", version + vertex + "#include \"vertex_only.glsl\"\n" + faulty_frag},
          {"vertex_only.glsl", "// helpers of the vertex stage\n// nothing here\n"}},
         "fragment",
         "main.glsl"},
    };
    int index = 0;
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = "case" + std::to_string(index++);
        std::string marked;
        for (const SourceFile& file : c.files) {
            std::filesystem::create_directories(
                std::filesystem::path(dir.file(folder + "/" + file.name)).parent_path());
            std::string text = file.text;
            if (text == "BRIDGE") {
                std::ifstream bridge(GLIMMERBOX_SOURCE_DIR "/examples/common/shadertoy.glsl");
                std::stringstream whole;
                whole << bridge.rdbuf();
                text = whole.str();
            }
            size_t at = text.find("ERR");
            if (at != std::string::npos) {
                marked = file.name;
                text.replace(at, 3, "undefined_thing");
            }
            dir.write(folder + "/" + file.name, text);
        }
        ASSERT_FALSE(marked.empty());
        int line = 0;
        for (const SourceFile& file : c.files)
            if (file.name == marked) line = marked_line(file.text);
        ASSERT_EQ(chdir(dir.file(folder).c_str()), 0);

        messages.clear();
        load(c.files[0].name.c_str(), 0);
        EXPECT_EQ(pass(0)->shader_program, nullptr);
        // The driver's first line as it wrote it, then the located log.
        std::string head = std::string("Error compiling OpenGL ") + c.stage + " shader: 0:";
        EXPECT_EQ(messages.rfind(head, 0), 0u) << messages;
        std::string located = "\n" + c.reported + ":" + std::to_string(line) + "(";
        EXPECT_NE(messages.find(located), std::string::npos) << messages;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
}
