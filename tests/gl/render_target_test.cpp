// Render targets, the viewport cache and the pass targets, against a real context.
#include "gl/render_test_support.h"

#include "support/portable.h"

// glViewport and glScissor are plain libGL entry points, not GLEW pointers: these definitions
// take their place in the test binary and forward to the driver, so the tests see every call the
// engine makes.
int render_test_viewport_calls;
int render_test_scissor_calls;

extern "C" {
void GLAPIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    using Fn = void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei);
    static Fn real = reinterpret_cast<Fn>(portable_real_gl_function("glViewport"));
    render_test_viewport_calls++;
    real(x, y, width, height);
}
void GLAPIENTRY glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    using Fn = void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei);
    static Fn real = reinterpret_cast<Fn>(portable_real_gl_function("glScissor"));
    render_test_scissor_calls++;
    real(x, y, width, height);
}
}

namespace {

void expect_rect(GLenum which, int x, int y, int width, int height) {
    GLint rect[4] = {-1, -1, -1, -1};
    glGetIntegerv(which, rect);
    EXPECT_EQ(rect[0], x);
    EXPECT_EQ(rect[1], y);
    EXPECT_EQ(rect[2], width);
    EXPECT_EQ(rect[3], height);
}

GLuint bound_framebuffer() {
    GLint name = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
    return GLuint(name);
}

// A live target: complete framebuffer, RGBA32F colour of the size, 24-bit depth renderbuffer.
void expect_live_target(RenderTarget* target, uint32_t width, uint32_t height) {
    ASSERT_TRUE(glIsFramebuffer(target->framebuffer));
    EXPECT_EQ(target->color.width, width);
    EXPECT_EQ(target->color.height, height);
    EXPECT_EQ(target->color.internal_format, GLenum(GL_RGBA32F));
    EXPECT_EQ(target->depth_bits, 24u);
    GLuint previous = bound_framebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GLint type = 0, name = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    EXPECT_EQ(type, GL_RENDERBUFFER);
    EXPECT_EQ(GLuint(name), target->depth_buffer);
    glBindFramebuffer(GL_FRAMEBUFFER, previous);
}

bool all_zero(const RenderTarget& target) {
    RenderTarget zero{};
    return memcmp(&target, &zero, sizeof(zero)) == 0;
}

// A program that writes a constant colour.
struct ConstantProgram {
    ShaderProgram program{};
    explicit ConstantProgram(const char* colour) {
        std::string text = std::string("#version 150\n") + render_test_vertex() +
                           "void frag() { gl_FragColor = " + colour + "; }\n";
        std::string messages;
        EXPECT_TRUE(render_test_build(&program, text, &messages)) << messages;
    }
    ~ConstantProgram() { shader_program_destroy(&program); }
};

// A program that writes texture(tex, at) for a uniform `at`, with the texture on unit 0.
struct SampleProgram {
    ShaderProgram program{};
    SampleProgram() {
        std::string text = std::string("#version 150\nuniform sampler2D tex;\nuniform vec2 at;\n") +
                           render_test_vertex() +
                           "void frag() { gl_FragColor = texture(tex, at); }\n";
        std::string messages;
        EXPECT_TRUE(render_test_build(&program, text, &messages)) << messages;
    }
    ~SampleProgram() { shader_program_destroy(&program); }
    float red_at(GLuint texture, float u, float v) {
        RenderTarget target{};
        render_target_create(&target, 1, 1);
        shader_program_bind(&program);
        glUniform1i(glGetUniformLocation(program.program, "tex"), 0);
        glUniform2f(glGetUniformLocation(program.program, "at"), u, v);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        render_test_draw(&target, program.program);
        float red = render_test_read(&target, 0, 0)[0];
        render_target_destroy(&target);
        return red;
    }
};

DynArray path_list(uint32_t passes) {
    DynArray paths = dynarray_make(sizeof(DynArray));
    for (uint32_t i = 0; i < passes; i++) {
        DynArray empty = dynarray_make(1);
        dynarray_append(&paths, &empty, 1);
    }
    return paths;
}

void destroy_pass_targets(DynArray* targets) {
    for (uint32_t i = 0; i < targets->count; i++)
        render_target_destroy(dynarray_at<RenderTarget>(targets, i));
    dynarray_destroy(targets);
}

} // namespace

using RenderTargets = RenderGl;

TEST_F(RenderTargets, DrawnColourReadsBackAndFloatsAboveOneSurvive) {
    ConstantProgram constant("vec4(2.5, 0.25, -1.0, 1.0)");
    RenderTarget target{};
    render_target_create(&target, 16, 8);
    expect_live_target(&target, 16, 8);
    GLint internal = 0;
    glBindTexture(GL_TEXTURE_2D, target.color.name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(internal, GL_RGBA32F);
    render_test_draw(&target, constant.program.program);
    render_test_expect_pixel(render_test_read(&target, 0, 0), {2.5f, 0.25f, -1.0f, 1.0f}, 1e-6f);
    render_test_expect_pixel(render_test_read(&target, 15, 7), {2.5f, 0.25f, -1.0f, 1.0f}, 1e-6f);
    render_target_destroy(&target);
}

// A new target holds zeros everywhere, also outside the scissor box of the target bound while it
// is made. (A new texture's contents are undefined; llvmpipe happens to hand out zeros here, so
// on this driver it is the state checks below that catch a clear done carelessly.)
TEST_F(RenderTargets, NewTargetsStartTransparentBlack) {
    ConstantProgram constant("vec4(0.5, 0.75, 1.0, 1.0)");
    RenderTarget earlier{};
    render_target_create(&earlier, 16, 8);
    render_test_draw(&earlier, constant.program.program);
    RenderTarget small{};
    render_target_create(&small, 2, 2);
    render_target_bind(&small, 0.0f, 0.0f, 1.0f, 1.0f);
    render_target_destroy(&earlier);

    RenderTarget fresh{};
    render_target_create(&fresh, 16, 8);
    render_test_expect_pixel(render_test_read(&fresh, 0, 0), {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f);
    render_test_expect_pixel(render_test_read(&fresh, 15, 7), {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f);
    // The clear leaves the context's state as it found it.
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLfloat clear[4] = {-1, -1, -1, -1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[3], 1.0f);
    EXPECT_EQ(render_target_current(), &small);
    render_target_destroy(&fresh);
    render_target_destroy(&small);
}

// An option texture (wrap set to GL_REPEAT by its caller) samples linearly across the seam; a
// target's colour texture samples the nearest texel.
TEST_F(RenderTargets, OptionTexturesFilterLinearlyAndTargetsNearest) {
    SampleProgram sampler;
    Texture texture{};
    texture_create(&texture);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), texture.name); // left bound for the caller's parameters
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    uint8_t pixels[8] = {0, 0, 0, 255, 255, 255, 255, 255}; // black, white
    texture_upload(&texture, pixels, 2, 1, 4);
    EXPECT_NEAR(sampler.red_at(texture.name, 0.25f, 0.5f), 0.0f, 0.01f); // texel 0's centre
    EXPECT_NEAR(sampler.red_at(texture.name, 0.75f, 0.5f), 1.0f, 0.01f); // texel 1's centre
    EXPECT_NEAR(sampler.red_at(texture.name, 0.5f, 0.5f), 0.5f, 0.01f);  // linear between them
    EXPECT_NEAR(sampler.red_at(texture.name, 0.0f, 0.5f), 0.5f, 0.01f);  // repeat: 1 wraps to 0
    glDeleteTextures(1, &texture.name);

    // A 2 x 1 target, black then white, read between the texel centres.
    ConstantProgram halves("vec4(gl_FragCoord.x > 1.0 ? 1.0 : 0.0)");
    RenderTarget target{};
    render_target_create(&target, 2, 1);
    render_test_draw(&target, halves.program.program);
    EXPECT_NEAR(sampler.red_at(target.color.name, 0.4f, 0.5f), 0.0f, 1e-6f);
    EXPECT_NEAR(sampler.red_at(target.color.name, 0.6f, 0.5f), 1.0f, 1e-6f);
    render_target_destroy(&target);
}

// Binding the current target again, or another one with the same rectangle, makes no GL call
// that the cache can skip.
TEST_F(RenderTargets, BindSkipsUnchangedViewportAndFramebuffer) {
    RenderTarget a{}, b{}, c{};
    render_target_create(&a, 64, 32);
    render_target_create(&b, 64, 32);
    render_target_create(&c, 30, 20);
    render_target_bind(&a, 0.0f, 0.0f, 1.0f, 1.0f);
    {
        GlCallSpy spy;
        render_target_bind(&a, 0.0f, 0.0f, 1.0f, 1.0f);
        EXPECT_EQ(GlCallSpy::bind_framebuffer_calls, 0);
        EXPECT_EQ(render_test_viewport_calls, 0);
        EXPECT_EQ(render_test_scissor_calls, 0);

        render_target_bind(&b, 0.0f, 0.0f, 1.0f, 1.0f); // same rectangle, other framebuffer
        EXPECT_EQ(GlCallSpy::bind_framebuffer_calls, 1);
        EXPECT_EQ(render_test_viewport_calls, 0);
        EXPECT_EQ(render_test_scissor_calls, 0);
        EXPECT_EQ(bound_framebuffer(), b.framebuffer);
        EXPECT_EQ(render_target_current(), &b);

        render_target_bind(&c, 0.0f, 0.0f, 1.0f, 1.0f);
        EXPECT_EQ(render_test_viewport_calls, 1);
        EXPECT_EQ(render_test_scissor_calls, 1);
        expect_rect(GL_VIEWPORT, 0, 0, 30, 20);
        expect_rect(GL_SCISSOR_BOX, 0, 0, 30, 20);

        // Fractions of the size, truncated.
        render_target_bind(&c, 0.5f, 0.25f, 0.5f, 0.5f);
        expect_rect(GL_VIEWPORT, 15, 5, 15, 10);
        expect_rect(GL_SCISSOR_BOX, 15, 5, 15, 10);
        EXPECT_EQ(GlCallSpy::bind_framebuffer_calls, 2);
    }
    // Creating a target while another is bound leaves that one bound.
    RenderTarget d{};
    render_target_create(&d, 8, 8);
    EXPECT_EQ(bound_framebuffer(), c.framebuffer);
    EXPECT_EQ(render_target_current(), &c);
    render_target_destroy(&a);
    render_target_destroy(&b);
    render_target_destroy(&c);
    render_target_destroy(&d);
}

TEST_F(RenderTargets, WindowTargetFollowsTheWindowSize) {
    AppWindow* window = gl_test_window();
    RenderTarget target{};
    render_target_create(&target, 8, 8);
    render_target_bind(&target, 0.0f, 0.0f, 1.0f, 1.0f);
    render_target_bind(render_target_window(), 0.0f, 0.0f, 1.0f, 1.0f);
    expect_rect(GL_VIEWPORT, 0, 0, 800, 600);
    window_resize(window, 1000, 600);
    render_target_bind(&target, 0.0f, 0.0f, 1.0f, 1.0f);
    render_target_bind(render_target_window(), 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(render_target_window()->color.width, 1000u);
    expect_rect(GL_VIEWPORT, 0, 0, 1000, 600);
    expect_rect(GL_SCISSOR_BOX, 0, 0, 1000, 600);
    window_resize(window, 800, 600);
    render_target_bind(render_target_window(), 0.0f, 0.0f, 1.0f, 1.0f);
    expect_rect(GL_VIEWPORT, 0, 0, 800, 600);

    // Destroying the current target binds the window with the full window as viewport.
    render_target_bind(&target, 0.0f, 0.0f, 1.0f, 1.0f);
    expect_rect(GL_VIEWPORT, 0, 0, 8, 8);
    render_target_destroy(&target);
    EXPECT_EQ(render_target_current(), render_target_window());
    EXPECT_EQ(bound_framebuffer(), 0u);
    expect_rect(GL_VIEWPORT, 0, 0, 800, 600);
    expect_rect(GL_SCISSOR_BOX, 0, 0, 800, 600);
    // The record is cleared: destroying it again deletes nothing.
    EXPECT_TRUE(all_zero(target));
    render_target_destroy(&target);
    EXPECT_EQ(render_target_current(), render_target_window());
}

TEST_F(RenderTargets, PassTargetsExistForTheMaskedPassesBelow32) {
    DynArray targets = dynarray_make(sizeof(RenderTarget));
    DynArray three = path_list(3);
    pass_targets_setup(&targets, &three, 0, 0b101, 12, 10);
    ASSERT_EQ(targets.count, 6u);
    for (uint32_t i : {0u, 1u, 4u, 5u})
        expect_live_target(dynarray_at<RenderTarget>(&targets, i), 12, 10);
    EXPECT_TRUE(all_zero(*dynarray_at<RenderTarget>(&targets, 2)));
    EXPECT_TRUE(all_zero(*dynarray_at<RenderTarget>(&targets, 3)));
    EXPECT_NE(dynarray_at<RenderTarget>(&targets, 0)->framebuffer,
              dynarray_at<RenderTarget>(&targets, 1)->framebuffer);

    // A fourth pass and a new mask: the old pairs go, the new ones come.
    DynArray four = path_list(4);
    pass_targets_setup(&targets, &four, 0b101, 0b1010, 12, 10);
    ASSERT_EQ(targets.count, 8u);
    for (uint32_t i : {0u, 1u, 4u, 5u})
        EXPECT_TRUE(all_zero(*dynarray_at<RenderTarget>(&targets, i)));
    for (uint32_t i : {2u, 3u, 6u, 7u})
        expect_live_target(dynarray_at<RenderTarget>(&targets, i), 12, 10);

    // Resizing re-creates only the masked pairs.
    pass_targets_resize(&targets, 0b1010, 20, 6);
    for (uint32_t i : {2u, 3u, 6u, 7u})
        expect_live_target(dynarray_at<RenderTarget>(&targets, i), 20, 6);
    for (uint32_t i : {0u, 1u, 4u, 5u})
        EXPECT_TRUE(all_zero(*dynarray_at<RenderTarget>(&targets, i)));
    destroy_pass_targets(&targets);

    // Passes 32 and 33 never get targets, whatever the mask.
    targets = dynarray_make(sizeof(RenderTarget));
    DynArray many = path_list(34);
    pass_targets_setup(&targets, &many, 0, 0xffffffffu, 2, 2);
    ASSERT_EQ(targets.count, 68u);
    expect_live_target(dynarray_at<RenderTarget>(&targets, 63), 2, 2);
    for (uint32_t i = 64; i < 68; i++)
        EXPECT_TRUE(all_zero(*dynarray_at<RenderTarget>(&targets, i)));
    // Fewer passes again: the list shrinks with the path list.
    pass_targets_setup(&targets, &three, 0xffffffffu, 0b1, 2, 2);
    EXPECT_EQ(targets.count, 6u);
    expect_live_target(dynarray_at<RenderTarget>(&targets, 0), 2, 2);
    destroy_pass_targets(&targets);
    dynarray_destroy_strings(&three);
    dynarray_destroy_strings(&four);
    dynarray_destroy_strings(&many);
}
