#include "render/yuv_texture.h"

#include "base/print.h"
#include "render/shader_program.h"

#include <GL/glew.h>
#include <cstring>
#include <initializer_list>

// ---- Module state -------------------------------------------------------------------------------

// The conversion program, shared by every YuvTexture; built at the first draw.
struct YuvProgram {
    uint32_t program;      // GL program; 0 before the first draw or after a failed build
    uint32_t vertex_array; // GL vertex array with no attributes, which core contexts need bound
    bool failed;           // the build failed and was told; no draw tries again
    int32_t matrix;        // uniform vec4 rows[3]
    int32_t place;         // uniform vec4 place
    int32_t chroma;        // uniform vec4 chroma
};

static YuvProgram yuv_program;

// One triangle over the whole target, made from the vertex number alone (no buffers).
static const char* const YUV_VERTEX =
    "#version 150\n"
    "void main() {\n"
    "    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, "
    "1.0);\n"
    "}\n";

// Each pixel reads its own luma texel and the chroma texel that covers it, at their centres with
// nearest filtering (on a software driver this samples faster than texelFetch). The rows came
// bottom first from a picture whose chroma pairs its rows from the top, so the chroma row is
// counted from the top as well (this matters for odd heights only).
static const char* const YUV_FRAGMENT =
    "#version 150\n"
    "uniform sampler2D luma, cb, cr;\n"
    "uniform vec4 rows[3];\n"
    "uniform vec4 place;\n"  // 1 / luma size (x, y), chroma samples per luma pixel (x, y)
    "uniform vec4 chroma;\n" // chroma size (x, y), luma height, unused
    "out vec4 colour;\n"
    "void main() {\n"
    "    vec2 p = gl_FragCoord.xy;\n"
    "    float cx = floor((p.x - 0.5) * place.z) + 0.5;\n"
    "    float cy = chroma.y - 0.5 - floor((chroma.z - 0.5 - p.y) * place.w);\n"
    "    vec2 c = vec2(cx, cy) / chroma.xy;\n"
    "    vec4 yuv = vec4(texture(luma, p * place.xy).r, texture(cb, c).r, texture(cr, c).r,\n"
    "                    1.0);\n"
    "    colour = clamp(vec4(dot(rows[0], yuv), dot(rows[1], yuv), dot(rows[2], yuv), 1.0),\n"
    "                   0.0, 1.0);\n"
    "}\n";

// ---- Program ------------------------------------------------------------------------------------

static GLuint yuv_compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return shader;
    char log[1024] = "";
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    print_message("Error compiling the video colour conversion: %s\n", log);
    glDeleteShader(shader);
    return 0;
}

// The program, built once; 0 when it cannot be (told once).
static uint32_t yuv_program_get() {
    if (yuv_program.program || yuv_program.failed) return yuv_program.program;
    yuv_program.failed = true;
    GLuint vertex = yuv_compile(GL_VERTEX_SHADER, YUV_VERTEX);
    GLuint fragment = vertex ? yuv_compile(GL_FRAGMENT_SHADER, YUV_FRAGMENT) : 0;
    uint32_t program = vertex && fragment ? shader_program_link(vertex, fragment) : 0;
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (!program) return 0;
    yuv_program.failed = false;
    yuv_program.program = program;
    glGenVertexArrays(1, &yuv_program.vertex_array);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "luma"), 0);
    glUniform1i(glGetUniformLocation(program, "cb"), 1);
    glUniform1i(glGetUniformLocation(program, "cr"), 2);
    glUseProgram(GLuint(current));
    yuv_program.matrix = glGetUniformLocation(program, "rows");
    yuv_program.place = glGetUniformLocation(program, "place");
    yuv_program.chroma = glGetUniformLocation(program, "chroma");
    return program;
}

bool yuv_texture_worthwhile() {
    // A software rasterizer converts far slower in a draw than the decoder does on the CPU.
    static int answer = -1;
    if (answer >= 0) return answer == 1;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer) return false;
    answer = 1;
    for (const char* software : {"llvmpipe", "softpipe", "SwiftShader", "Software Rasterizer",
                                 "GDI Generic", "Basic Render"})
        if (strstr(renderer, software)) answer = 0;
    return answer == 1;
}

void yuv_texture_shutdown() {
    if (yuv_program.program) glDeleteProgram(yuv_program.program);
    if (yuv_program.vertex_array) glDeleteVertexArrays(1, &yuv_program.vertex_array);
    yuv_program = YuvProgram{};
}

// ---- Drawing ------------------------------------------------------------------------------------

// Makes the plane textures when the picture's sizes differ from theirs.
static void yuv_texture_size(YuvTexture* yuv, const YuvPlanes* picture) {
    if (yuv->planes[0] && yuv->width == picture->width && yuv->height == picture->height &&
        yuv->chroma_width == picture->chroma_width && yuv->chroma_height == picture->chroma_height)
        return;
    if (!yuv->planes[0]) glGenTextures(3, yuv->planes);
    if (!yuv->framebuffer) glGenFramebuffers(1, &yuv->framebuffer);
    for (int i = 0; i < 3; i++) {
        GLsizei w = GLsizei(i == 0 ? picture->width : picture->chroma_width);
        GLsizei h = GLsizei(i == 0 ? picture->height : picture->chroma_height);
        glBindTexture(GL_TEXTURE_2D, yuv->planes[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    }
    yuv->width = picture->width;
    yuv->height = picture->height;
    yuv->chroma_width = picture->chroma_width;
    yuv->chroma_height = picture->chroma_height;
}

// The GL state the draw changes, to be put back.
struct YuvSavedState {
    GLint draw_framebuffer, read_framebuffer, program, active_unit, vertex_array;
    GLint viewport[4], scissor[4];
    GLint units[3]; // GL_TEXTURE_2D bound on units 0..2
    GLboolean blend, cull;
};

static void yuv_save(YuvSavedState* saved) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &saved->draw_framebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &saved->read_framebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &saved->program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &saved->active_unit);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &saved->vertex_array);
    glGetIntegerv(GL_VIEWPORT, saved->viewport);
    glGetIntegerv(GL_SCISSOR_BOX, saved->scissor);
    for (GLenum i = 0; i < 3; i++) {
        glActiveTexture(GL_TEXTURE0 + i);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved->units[i]);
    }
    saved->blend = glIsEnabled(GL_BLEND);
    saved->cull = glIsEnabled(GL_CULL_FACE);
}

static void yuv_restore(const YuvSavedState* saved) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(saved->draw_framebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(saved->read_framebuffer));
    glUseProgram(GLuint(saved->program));
    glBindVertexArray(GLuint(saved->vertex_array));
    for (GLenum i = 0; i < 3; i++) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, GLuint(saved->units[i]));
    }
    glActiveTexture(GLenum(saved->active_unit));
    glViewport(saved->viewport[0], saved->viewport[1], saved->viewport[2], saved->viewport[3]);
    glScissor(saved->scissor[0], saved->scissor[1], saved->scissor[2], saved->scissor[3]);
    if (saved->blend) glEnable(GL_BLEND);
    if (saved->cull) glEnable(GL_CULL_FACE);
}

bool yuv_texture_draw(YuvTexture* yuv, Texture* target, const YuvPlanes* picture) {
    uint32_t program = yuv_program_get();
    if (!program) return false;
    YuvSavedState saved;
    yuv_save(&saved);
    yuv_texture_size(yuv, picture);
    const uint8_t* data[3] = {picture->luma, picture->cb, picture->cr};
    for (GLenum i = 0; i < 3; i++) {
        GLsizei w = GLsizei(i == 0 ? picture->width : picture->chroma_width);
        GLsizei h = GLsizei(i == 0 ? picture->height : picture->chroma_height);
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, yuv->planes[i]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, data[i]);
    }
    if (target->width != picture->width || target->height != picture->height ||
        target->format != GL_RGBA) {
        glBindTexture(GL_TEXTURE_2D, target->name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(picture->width), GLsizei(picture->height),
                     0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        target->width = picture->width;
        target->height = picture->height;
        target->channels = 4;
        target->internal_format = GL_RGBA;
        target->format = GL_RGBA;
        glBindTexture(GL_TEXTURE_2D, yuv->planes[2]);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, yuv->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->name, 0);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glUseProgram(program);
        glUniform4fv(yuv_program.matrix, 3, picture->matrix);
        float shift_x = picture->chroma_width < picture->width ? 0.5f : 1.0f;
        float shift_y = picture->chroma_height < picture->height ? 0.5f : 1.0f;
        glUniform4f(yuv_program.place, 1.0f / float(picture->width), 1.0f / float(picture->height),
                    shift_x, shift_y);
        glUniform4f(yuv_program.chroma, float(picture->chroma_width), float(picture->chroma_height),
                    float(picture->height), 0.0f);
        glViewport(0, 0, GLsizei(picture->width), GLsizei(picture->height));
        glScissor(0, 0, GLsizei(picture->width), GLsizei(picture->height));
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(yuv_program.vertex_array);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    yuv_restore(&saved);
    return complete;
}

void yuv_texture_release(YuvTexture* yuv) {
    if (yuv->planes[0]) glDeleteTextures(3, yuv->planes);
    if (yuv->framebuffer) glDeleteFramebuffers(1, &yuv->framebuffer);
    *yuv = YuvTexture{};
}
