#include "render/gl_setup.h"

#include "render/gl_setup_testing.h"
#include "render/render_target.h"
#include "render/uniform_pool.h"
#include "render/yuv_texture.h"

#include <GL/glew.h>

// ---- Module state -------------------------------------------------------------------------------

// What set-up made and what drawing the quad remembers.
struct GlState {
    QuadMesh quad;               // made by gl_setup, deleted by gl_shutdown
    uint32_t bound_vertex_array; // the vertex array bound last; 0 when none is known
};

static GlState gl_state;

static const float QUAD_VERTICES[12] = {
    -1.0f, -1.0f, 0.0f, // bottom left
    1.0f,  -1.0f, 0.0f, // bottom right
    1.0f,  1.0f,  0.0f, // top right
    -1.0f, 1.0f,  0.0f, // top left
};

// ---- Set-up and shutdown ------------------------------------------------------------------------

static void gl_setup_state() {
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    // Cube maps filter across the edges of their faces, as shaders written for the web expect.
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearDepth(1.0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0.0f, 0.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

static void gl_setup_quad() {
    glGenVertexArrays(1, &gl_state.quad.vertex_array);
    glBindVertexArray(gl_state.quad.vertex_array);
    gl_state.bound_vertex_array = gl_state.quad.vertex_array;
    glGenBuffers(1, &gl_state.quad.vertex_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, gl_state.quad.vertex_buffer);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    gl_state.quad.vertex_count = 4;
    glBufferData(GL_ARRAY_BUFFER, sizeof(QUAD_VERTICES), QUAD_VERTICES, GL_STATIC_DRAW);
}

void gl_setup(const uint32_t* window_width, const uint32_t* window_height) {
    render_target_window_size(window_width, window_height);
    glewExperimental = GL_TRUE;
    glewInit();
    gl_setup_state();
    // Framebuffer 0 is bound here, so the window is the current target and the viewport cache
    // knows nothing yet.
    render_target_window()->framebuffer = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    render_target_reset_cache();
    gl_setup_quad();
    shader_program_setup();
    uniform_pool_init();
}

void gl_shutdown() {
    glDeleteVertexArrays(1, &gl_state.quad.vertex_array);
    glDeleteBuffers(1, &gl_state.quad.vertex_buffer);
    gl_state.quad = QuadMesh{};
    gl_state.bound_vertex_array = 0;
    uniform_pool_shutdown();
    shader_program_shutdown();
    texture_zero_release();
    yuv_texture_shutdown();
}

void gl_bind_quad() {
    if (gl_state.bound_vertex_array == gl_state.quad.vertex_array) return;
    glBindVertexArray(gl_state.quad.vertex_array);
    gl_state.bound_vertex_array = gl_state.quad.vertex_array;
}

const QuadMesh* gl_quad_mesh() {
    return &gl_state.quad;
}

void gl_note_bound_vertex_array(uint32_t vertex_array) {
    gl_state.bound_vertex_array = vertex_array;
}

void gl_setup_pass_state() {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDepthMask(GL_FALSE);
}

void gl_draw_quad() {
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}
