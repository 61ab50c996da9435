#include "support/gl_context.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

static void expect_rect(GLenum which, int width, int height) {
    GLint rect[4] = {-1, -1, -1, -1};
    glGetIntegerv(which, rect);
    EXPECT_EQ(rect[0], 0);
    EXPECT_EQ(rect[1], 0);
    EXPECT_EQ(rect[2], width);
    EXPECT_EQ(rect[3], height);
}

TEST(Window, CreatesASingleBufferedCompatibilityContext) {
    AppWindow* window = gl_test_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->active, 1);
    int major = 0, minor = 0, profile = 0, doublebuffer = -1;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doublebuffer);
    EXPECT_EQ(major * 10 + minor, 32);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    EXPECT_EQ(doublebuffer, 0);
    GLint depth_bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    EXPECT_GE(depth_bits, 16);
    // Alpha in the GL framebuffer, for captures, but not in the window's visual: a compositor
    // would show the window see-through.
    GLint alpha_bits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alpha_bits);
    EXPECT_EQ(alpha_bits, 8);
    EXPECT_FALSE(SDL_ISPIXELFORMAT_ALPHA(SDL_GetWindowPixelFormat(window->handle)));
}

TEST(Window, ResizeKeepsTheSixSizeFieldsViewportAndScissorInStep) {
    AppWindow* window = gl_test_window();
    ASSERT_NE(window, nullptr);
    window_resize(window, 1280, 600);
    EXPECT_EQ(window->width, 1280u);
    EXPECT_EQ(window->height, 600u);
    EXPECT_FLOAT_EQ(window->width_f, 1280.0f);
    EXPECT_FLOAT_EQ(window->height_f, 600.0f);
    EXPECT_FLOAT_EQ(window->inv_width, 1.0f / 1280.0f);
    EXPECT_FLOAT_EQ(window->inv_height, 1.0f / 600.0f);
    expect_rect(GL_VIEWPORT, 1280, 600);
    expect_rect(GL_SCISSOR_BOX, 1280, 600);
    int w = 0, h = 0;
    SDL_GetWindowSize(window->handle, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 600);
    window_resize(window, 800, 600);
}

TEST(Window, WidthZeroSizesFromTheDisplay) {
    AppWindow* window = gl_test_window();
    ASSERT_NE(window, nullptr);
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &mode), 0);
    window_resize(window, 0, 123); // the height is ignored
    EXPECT_EQ(window->width, uint32_t(mode.w - 100));
    EXPECT_EQ(window->height, uint32_t(mode.h - 100));
    expect_rect(GL_VIEWPORT, mode.w - 100, mode.h - 100);
    expect_rect(GL_SCISSOR_BOX, mode.w - 100, mode.h - 100);
    window_resize(window, 800, 600);
}
