#include "render/gl_setup.h"

#include "render/render_target.h"
#include "render/uniform_pool.h"

#include <GL/glew.h>

// ---- Module state -------------------------------------------------------------------------------

QuadMesh quad_mesh;
uint32_t gl_bound_vertex_array;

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
    glGenVertexArrays(1, &quad_mesh.vertex_array);
    glBindVertexArray(quad_mesh.vertex_array);
    gl_bound_vertex_array = quad_mesh.vertex_array;
    glGenBuffers(1, &quad_mesh.vertex_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, quad_mesh.vertex_buffer);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    quad_mesh.vertex_count = 4;
    glBufferData(GL_ARRAY_BUFFER, sizeof(QUAD_VERTICES), QUAD_VERTICES, GL_STATIC_DRAW);
}

void gl_setup(const uint32_t* window_width, const uint32_t* window_height) {
    render_target_window_size(window_width, window_height);
    glewExperimental = GL_TRUE;
    glewInit();
    gl_setup_state();
    // Framebuffer 0 is bound here, so the window is the current target and the viewport cache
    // knows nothing yet.
    window_target.framebuffer = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    render_target_reset_cache();
    program_list = dynarray_make(sizeof(ShaderProgram*));
    gl_setup_quad();
    shader_program_build(&blit_program, &blit_shader_text);
    current_program = &blit_program;
    glUseProgram(blit_program.program);
    uniform_pool_init();
}

void gl_shutdown() {
    glDeleteVertexArrays(1, &quad_mesh.vertex_array);
    glDeleteBuffers(1, &quad_mesh.vertex_buffer);
    quad_mesh = QuadMesh{};
    gl_bound_vertex_array = 0;
    uniform_pool_shutdown();
    // The blit program is taken out first so that it is destroyed last, after every pass program.
    for (uint32_t i = 0; i < program_list.count; i++) {
        if (*dynarray_at<ShaderProgram*>(&program_list, i) != &blit_program) continue;
        dynarray_remove(&program_list, i, 1);
        break;
    }
    while (program_list.count > 0)
        shader_program_destroy(*dynarray_at<ShaderProgram*>(&program_list, 0));
    shader_program_destroy(&blit_program);
    dynarray_destroy(&program_list);
    program_list = dynarray_make(sizeof(ShaderProgram*));
}

void gl_bind_quad() {
    if (gl_bound_vertex_array == quad_mesh.vertex_array) return;
    glBindVertexArray(quad_mesh.vertex_array);
    gl_bound_vertex_array = quad_mesh.vertex_array;
}

void gl_setup_pass_state() {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDepthMask(GL_FALSE);
}

void gl_draw_quad() {
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}
