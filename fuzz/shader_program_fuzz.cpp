// Builds any bytes as a shader text with stand-ins for the driver's shader entry points (no GL
// context needed), checking that the caller's text is never changed, that every stage handed to
// the "driver" keeps the text's length and line feeds as the builder promises, and that a failed
// build leaves nothing listed.
#include "fuzz_entries.h"

#include "core/print.h"
#include "render/shader_program.h"

#include <GL/glew.h>
#include <cstring>
#include <string>
#include <vector>

// ---- Driver stand-ins: a stage containing "!!" fails to compile, "!?" fails to link -----------

static std::vector<std::string> fuzz_builder_stages;   // sources handed over, in order
static std::vector<GLenum> fuzz_builder_stage_types;   // their shader types
static std::vector<GLenum> fuzz_builder_shader_types;  // by shader name - 1
static std::vector<bool> fuzz_builder_shader_compiles; // by shader name - 1
static bool fuzz_builder_link_fails;
static GLuint fuzz_builder_live_objects; // shaders and programs created and not deleted

static GLuint GLAPIENTRY fuzz_builder_create_shader(GLenum type) {
    fuzz_builder_shader_types.push_back(type);
    fuzz_builder_shader_compiles.push_back(false);
    fuzz_builder_live_objects++;
    return GLuint(fuzz_builder_shader_types.size());
}
static void GLAPIENTRY fuzz_builder_shader_source(GLuint shader, GLsizei,
                                                  const GLchar* const* strings,
                                                  const GLint* lengths) {
    std::string source(strings[0], size_t(lengths[0]));
    fuzz_builder_shader_compiles[shader - 1] = source.find("!!") == std::string::npos;
    if (source.find("!?") != std::string::npos) fuzz_builder_link_fails = true;
    fuzz_builder_stages.push_back(std::move(source));
    fuzz_builder_stage_types.push_back(fuzz_builder_shader_types[shader - 1]);
}
static void GLAPIENTRY fuzz_builder_nothing(GLuint) {}
static void GLAPIENTRY fuzz_builder_delete(GLuint name) {
    if (name != 0) fuzz_builder_live_objects--;
}
static void GLAPIENTRY fuzz_builder_shader_iv(GLuint shader, GLenum what, GLint* value) {
    *value = what == GL_COMPILE_STATUS ? GLint(fuzz_builder_shader_compiles[shader - 1]) : 0;
}
static GLuint GLAPIENTRY fuzz_builder_create_program() {
    fuzz_builder_live_objects++;
    return 1000000;
}
static void GLAPIENTRY fuzz_builder_two_names(GLuint, GLuint) {}
static void GLAPIENTRY fuzz_builder_bind_attribute(GLuint, GLuint, const GLchar*) {}
static void GLAPIENTRY fuzz_builder_program_iv(GLuint, GLenum what, GLint* value) {
    *value = what == GL_LINK_STATUS ? GLint(!fuzz_builder_link_fails) : 0;
}

static void fuzz_builder_install_driver() {
    __glewCreateShader = fuzz_builder_create_shader;
    __glewShaderSource = fuzz_builder_shader_source;
    __glewCompileShader = fuzz_builder_nothing;
    __glewGetShaderiv = fuzz_builder_shader_iv;
    __glewDeleteShader = fuzz_builder_delete;
    __glewCreateProgram = fuzz_builder_create_program;
    __glewAttachShader = fuzz_builder_two_names;
    __glewBindAttribLocation = fuzz_builder_bind_attribute;
    __glewLinkProgram = fuzz_builder_nothing;
    __glewDetachShader = fuzz_builder_two_names;
    __glewGetProgramiv = fuzz_builder_program_iv;
    __glewDeleteProgram = fuzz_builder_delete;
    __glewUseProgram = fuzz_builder_nothing;
}

static size_t fuzz_builder_count(const std::string& text, const char* pattern) {
    size_t count = 0;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1))
        count++;
    return count;
}

int fuzz_shader_program_entry(const uint8_t* data, size_t size) {
    std::string original(reinterpret_cast<const char*>(data), size);
    // Every option doubles the work; the refusal past 16 is tested with a real context.
    if (size > 65536 || fuzz_builder_count(original, "#option ") > 8) return 0;
    fuzz_builder_install_driver();
    fuzz_builder_stages.clear();
    fuzz_builder_stage_types.clear();
    fuzz_builder_shader_types.clear();
    fuzz_builder_shader_compiles.clear();
    fuzz_builder_link_fails = false;
    fuzz_builder_live_objects = 0;

    std::string input = original;
    ArrayView text = dynarray_view(input.data(), uint32_t(input.size()), 1);
    uint32_t listed = shader_program_list()->count;
    ShaderProgram program;
    std::string messages;
    print_set_capture(&messages);
    bool built = shader_program_build(&program, &text);
    print_set_capture(nullptr);

    FUZZ_CHECK(input == original);
    FUZZ_CHECK(built == messages.empty());
    size_t line_feeds = fuzz_builder_count(original, "\n");
    for (size_t i = 0; i < fuzz_builder_stages.size(); i++) {
        if (fuzz_builder_stage_types[i] == GL_VERTEX_SHADER) {
            // Only the last two bytes may lose a line feed, to the end of the comment.
            FUZZ_CHECK(fuzz_builder_stages[i].size() == original.size());
            FUZZ_CHECK(fuzz_builder_count(fuzz_builder_stages[i], "\n") + 2 >= line_feeds);
        } else {
            FUZZ_CHECK(fuzz_builder_count(fuzz_builder_stages[i], "\n") == line_feeds);
        }
    }
    if (built) {
        FUZZ_CHECK(shader_program_list()->count == listed + 1);
        FUZZ_CHECK(program.option_count <= 8);
        FUZZ_CHECK(fuzz_builder_live_objects == (1u << program.option_count));
        shader_program_destroy(&program);
    } else {
        FUZZ_CHECK(shader_program_list()->count == listed);
        FUZZ_CHECK(program.program == 0 && program.permutations == nullptr);
    }
    FUZZ_CHECK(shader_program_list()->count == listed);
    FUZZ_CHECK(fuzz_builder_live_objects == 0);
    return 0;
}

#ifndef GLIMMERBOX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_shader_program_entry(data, size);
}
#endif
