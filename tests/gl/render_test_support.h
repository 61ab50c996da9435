// Shared by the render engine's GL tests: a fixture that runs gl_setup once per suite, building
// shaders from literals, drawing the quad into a target and reading it back, and counters that
// observe the GL calls the caches are meant to skip.
#pragma once

#include "base/print.h"
#include "render/gl_setup.h"
#include "render/render_target.h"
#include "render/shader_program.h"
#include "render/texture.h"
#include "render/uniform_pool.h"
#include "support/gl_context.h"
#include "support/gl_stand_in.h"

#include <GL/glew.h>
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Calls of glViewport and glScissor seen since the last reset; counted by the interposed
// definitions in render_target_test.cpp, which forward to the real driver.
extern int render_test_viewport_calls;
extern int render_test_scissor_calls;

// A context with gl_setup done for each suite, released with gl_shutdown after it.
class RenderGl : public testing::Test {
  public:
    static void SetUpTestSuite() {
        AppWindow* window = gl_test_window();
        if (!window) return;
        window_resize(window, 800, 600);
        gl_setup(&window->width, &window->height);
    }
    static void TearDownTestSuite() {
        if (gl_test_window()) gl_shutdown();
    }

  protected:
    void SetUp() override { ASSERT_NE(gl_test_window(), nullptr) << "no GL context"; }
};

inline ArrayView render_test_text(const std::string& text) {
    return dynarray_view(text.data(), static_cast<uint32_t>(text.size()), 1);
}

// Builds a shader from a literal; the messages printed go to *messages when given.
inline bool render_test_build(ShaderProgram* program, const std::string& text,
                              std::string* messages = nullptr) {
    std::string sink;
    print_set_capture(messages ? messages : &sink);
    ArrayView view = render_test_text(text);
    bool built = shader_program_build(program, &view);
    print_set_capture(nullptr);
    return built;
}

// Draws the quad with a GL program into the target over its whole size.
inline void render_test_draw(RenderTarget* target, GLuint program) {
    render_target_bind(target, 0.0f, 0.0f, 1.0f, 1.0f);
    glUseProgram(program);
    gl_bind_quad();
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    // Keep the program cache honest: GL now has `program` in use, not the cached current program's.
    if (shader_program_current()) glUseProgram(shader_program_current()->program);
}

// The RGBA floats of one pixel of the target.
inline std::array<float, 4> render_test_read(RenderTarget* target, int x, int y) {
    std::array<float, 4> pixel{};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, pixel.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, render_target_current()->framebuffer);
    return pixel;
}

inline void render_test_expect_pixel(const std::array<float, 4>& got,
                                     const std::array<float, 4>& want, float tolerance = 0.01f) {
    for (int c = 0; c < 4; c++)
        EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c;
}

// A vertex stage every test shader shares: the quad as given, uv from 0 to 1.
inline const char* render_test_vertex() {
    return "in vec3 in_Position;\nout vec2 uv;\n"
           "void vert() { uv = in_Position.xy * 0.5 + 0.5; gl_Position = vec4(in_Position, 1.0); "
           "}\n";
}

// Records GL object creation and deletion, program and framebuffer binds and vertex array binds
// made through GLEW's function pointers while it lives, through the GL stand-in's hooks, which
// forward each call to the driver.
class GlCallSpy {
  public:
    static inline std::vector<GLuint> created_programs;
    static inline std::vector<GLuint> deleted_programs;
    static inline std::vector<GLuint> created_shaders;
    static inline int use_program_calls;
    static inline int bind_framebuffer_calls;
    static inline int bind_vertex_array_calls;

    GlCallSpy() {
        created_programs.clear();
        deleted_programs.clear();
        created_shaders.clear();
        use_program_calls = bind_framebuffer_calls = bind_vertex_array_calls = 0;
        render_test_viewport_calls = render_test_scissor_calls = 0;
        // Hooked again each time: gl_setup's glewInit puts the driver's pointers back.
        GL_STAND_IN_GLEW(CreateProgram);
        GL_STAND_IN_GLEW(DeleteProgram);
        GL_STAND_IN_GLEW(CreateShader);
        GL_STAND_IN_GLEW(UseProgram);
        GL_STAND_IN_GLEW(BindFramebuffer);
        GL_STAND_IN_GLEW(BindVertexArray);
        gl_stand_in.observer = observe;
        gl_stand_in.counting = true;
    }
    ~GlCallSpy() {
        gl_stand_in.counting = false;
        gl_stand_in.observer = nullptr;
    }
    GlCallSpy(const GlCallSpy&) = delete;
    GlCallSpy& operator=(const GlCallSpy&) = delete;

  private:
    static void observe(const GlStandInCall* call) {
        int entry = call->entry;
        if (entry == gl_stand_in_glew_entry<&__glewCreateProgram>())
            created_programs.push_back(gl_stand_in_unpack<GLuint>(call->result));
        else if (entry == gl_stand_in_glew_entry<&__glewDeleteProgram>())
            deleted_programs.push_back(gl_stand_in_unpack<GLuint>(call->args[0]));
        else if (entry == gl_stand_in_glew_entry<&__glewCreateShader>())
            created_shaders.push_back(gl_stand_in_unpack<GLuint>(call->result));
        else if (entry == gl_stand_in_glew_entry<&__glewUseProgram>())
            use_program_calls++;
        else if (entry == gl_stand_in_glew_entry<&__glewBindFramebuffer>())
            bind_framebuffer_calls++;
        else if (entry == gl_stand_in_glew_entry<&__glewBindVertexArray>())
            bind_vertex_array_calls++;
    }
};
