#include "render/program_inputs.h"

#include <GL/glew.h>
#include <cstring>

static bool program_input_is_sampler(GLenum type) {
    switch (type) {
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_1D_SHADOW:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_1D_ARRAY:
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_RECT:
    case GL_SAMPLER_BUFFER:
    case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_INT_SAMPLER_2D:
    case GL_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
        return true;
    default:
        return false;
    }
}

void program_inputs_each(uint32_t program,
                         void (*visit)(void* context, ProgramInputKind kind, const char* name),
                         void* context) {
    char name[256];
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; i++) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof name, &length, &size, &type, name);
        if (!program_input_is_sampler(type)) continue;
        if (char* bracket = strchr(name, '[')) *bracket = '\0';
        visit(context, PROGRAM_INPUT_SAMPLER, name);
    }
    count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &count);
    for (GLint i = 0; i < count; i++) {
        GLsizei length = 0;
        glGetActiveUniformBlockName(program, GLuint(i), sizeof name, &length, name);
        visit(context, PROGRAM_INPUT_BLOCK, name);
    }
}
