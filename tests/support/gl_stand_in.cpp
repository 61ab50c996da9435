#include "support/gl_stand_in.h"

// ---- Hooks --------------------------------------------------------------------------------------

GlStandIn gl_stand_in = {{}, 0, false, false, nullptr, 0, 0, -1, nullptr};

void gl_stand_in_reset_counts() {
    for (int i = 0; i < gl_stand_in.entry_count; i++)
        gl_stand_in.entries[i].calls = 0;
}

long gl_stand_in_total_calls() {
    long total = 0;
    for (int i = 0; i < gl_stand_in.entry_count; i++)
        total += gl_stand_in.entries[i].calls;
    return total;
}

void gl_stand_in_seen(const GlStandInCall* call) {
    if (gl_stand_in.log && gl_stand_in.log_count < gl_stand_in.log_capacity)
        gl_stand_in.log[gl_stand_in.log_count++] = *call;
    if (gl_stand_in.observer) gl_stand_in.observer(call);
}

// ---- Fake shader driver -------------------------------------------------------------------------

GlFakeShaders gl_fake_shaders;

static const GLuint FAKE_PROGRAM = 1000000; // the one program name handed out

static GLuint GLAPIENTRY fake_create_shader(GLenum type) {
    gl_fake_shaders.shader_types.push_back(type);
    gl_fake_shaders.shader_compiles.push_back(false);
    gl_fake_shaders.live_objects++;
    return GLuint(gl_fake_shaders.shader_types.size());
}

static void GLAPIENTRY fake_shader_source(GLuint shader, GLsizei, const GLchar* const* strings,
                                          const GLint* lengths) {
    std::string source(strings[0], size_t(lengths[0]));
    gl_fake_shaders.shader_compiles[shader - 1] =
        !gl_fake_shaders.compiles || gl_fake_shaders.compiles(source);
    if (gl_fake_shaders.links && !gl_fake_shaders.links(source)) gl_fake_shaders.link_fails = true;
    gl_fake_shaders.stages.push_back(std::move(source));
    gl_fake_shaders.stage_types.push_back(gl_fake_shaders.shader_types[shader - 1]);
}

static void GLAPIENTRY fake_nothing(GLuint) {}

static void GLAPIENTRY fake_delete(GLuint name) {
    if (name != 0) gl_fake_shaders.live_objects--;
}

static void GLAPIENTRY fake_shader_iv(GLuint shader, GLenum what, GLint* value) {
    *value = what == GL_COMPILE_STATUS ? GLint(gl_fake_shaders.shader_compiles[shader - 1]) : 0;
}

static GLuint GLAPIENTRY fake_create_program() {
    gl_fake_shaders.live_objects++;
    return FAKE_PROGRAM;
}

static void GLAPIENTRY fake_two_names(GLuint, GLuint) {}

static void GLAPIENTRY fake_bind_attribute(GLuint, GLuint, const GLchar*) {}

static void GLAPIENTRY fake_program_iv(GLuint, GLenum what, GLint* value) {
    *value = what == GL_LINK_STATUS ? GLint(!gl_fake_shaders.link_fails) : 0;
}

void gl_fake_shaders_install() {
    gl_fake_shaders.stages.clear();
    gl_fake_shaders.stage_types.clear();
    gl_fake_shaders.shader_types.clear();
    gl_fake_shaders.shader_compiles.clear();
    gl_fake_shaders.link_fails = false;
    gl_fake_shaders.live_objects = 0;
    __glewCreateShader = fake_create_shader;
    __glewShaderSource = fake_shader_source;
    __glewCompileShader = fake_nothing;
    __glewGetShaderiv = fake_shader_iv;
    __glewDeleteShader = fake_delete;
    __glewCreateProgram = fake_create_program;
    __glewAttachShader = fake_two_names;
    __glewBindAttribLocation = fake_bind_attribute;
    __glewBindFragDataLocation = fake_bind_attribute; // fragment outputs bound by name
    __glewLinkProgram = fake_nothing;
    __glewDetachShader = fake_two_names;
    __glewGetProgramiv = fake_program_iv;
    __glewDeleteProgram = fake_delete;
    __glewUseProgram = fake_nothing;
}
