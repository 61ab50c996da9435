/*
 * Checks the application window against its real GL context. It covers the context's version,
 * profile and buffers, how a resize keeps the size fields, viewport, scissor and SDL window in
 * step, sizing from the display when the width is zero, and how a canvas is letterboxed into the
 * window with window points mapped into it. All tests share the window from gl_test_window, and
 * the tests that resize put it back to 800 x 600 before they end.
 */
#include "support/gl_context.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <vector>

// Works for any four-integer rectangle query, here the viewport and the scissor box. Filling the
// array with -1 makes any entry the query leaves unwritten fail.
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
    // Folds the version into one number: 3.2 gives 32.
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
    // The GL framebuffer must have 8 alpha bits while the window's pixel format has none.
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
    // Restores the size the other tests expect.
    window_resize(window, 800, 600);
}

TEST(Window, WidthZeroSizesFromTheDisplay) {
    AppWindow* window = gl_test_window();
    ASSERT_NE(window, nullptr);
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &mode), 0);
    // A zero width takes the display mode less 100 each way: a 1920 x 1080 display gives 1820 x
    // 980.
    window_resize(window, 0, 123); // the height is ignored
    EXPECT_EQ(window->width, uint32_t(mode.w - 100));
    EXPECT_EQ(window->height, uint32_t(mode.h - 100));
    expect_rect(GL_VIEWPORT, mode.w - 100, mode.h - 100);
    expect_rect(GL_SCISSOR_BOX, mode.w - 100, mode.h - 100);
    window_resize(window, 800, 600);
}

TEST(Window, ACanvasIsShownCentredAtItsProportionsAndPointsMapIntoIt) {
    AppWindow* window = gl_test_window();
    ASSERT_NE(window, nullptr);
    window_resize(window, 800, 600);
    const struct {
        uint32_t canvas_w, canvas_h;
        int32_t rect[4];     // where the window shows it, from the bottom left
        int32_t point[2];    // a window point, from the top left
        float in_picture[2]; // that point in picture pixels
    } cases[] = {
        {1920, 1080, {0, 75, 800, 450}, {400, 300}, {960.0f, 540.0f}}, // bars above and below
        {1920, 1080, {0, 75, 800, 450}, {0, 75}, {0.0f, 0.0f}},        // the picture's top left
        {300, 600, {250, 0, 300, 600}, {250, 599}, {0.0f, 599.0f}},    // bars at the sides
        {4000, 3000, {0, 0, 800, 600}, {200, 150}, {1000.0f, 750.0f}}, // same proportions
        {333, 100, {0, 180, 800, 240}, {800, 420}, {333.0f, 100.0f}},  // rounded to whole pixels
        {0, 0, {0, 0, 800, 600}, {12, 34}, {12.0f, 34.0f}},            // no canvas: the window
    };
    // Worked case: a 1920 x 1080 canvas in 800 x 600 scales by 800/1920, so its height is 450 and
    // the bars are (600 - 450) / 2 = 75 each. The window centre (400, 300) maps to the picture
    // centre (960, 540).
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.canvas_w << " x " << c.canvas_h);
        ASSERT_TRUE(window_set_canvas(window, c.canvas_w, c.canvas_h));
        // With a canvas, width and height report the canvas while shown_width keeps the window's
        // 800. A 0 x 0 canvas falls back to the window's size.
        EXPECT_EQ(window->width, c.canvas_w ? c.canvas_w : 800u);
        EXPECT_EQ(window->height, c.canvas_h ? c.canvas_h : 600u);
        EXPECT_FLOAT_EQ(window->inv_width, 1.0f / float(window->width));
        EXPECT_EQ(window->shown_width, 800u);
        EXPECT_EQ(window_is_scaled(window), c.canvas_w != 0);
        int32_t rect[4];
        window_picture_rect(window, rect);
        EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), std::vector<int32_t>(c.rect, c.rect + 4));
        float at[2];
        // In the rounding case, 333 x 100 scaled by 800/333 gives 240.24, which rounds to 240 rows
        // starting 180 from the bottom. The top-left point (800, 420) is that rect's bottom-right
        // corner and maps to (333, 100).
        window_point_in_picture(window, c.point[0], c.point[1], at);
        EXPECT_NEAR(at[0], c.in_picture[0], 0.01f);
        EXPECT_NEAR(at[1], c.in_picture[1], 0.01f);
    }
    // A canvas survives a window resize; a size past the driver's limit changes nothing.
    ASSERT_TRUE(window_set_canvas(window, 640, 360));
    // Resizing the window keeps the canvas size and changes only the shown size.
    window_resize(window, 320, 240);
    EXPECT_EQ(window->width, 640u);
    EXPECT_EQ(window->shown_width, 320u);
    // One past window_size_limit() is refused, and the canvas stays 640 wide.
    EXPECT_FALSE(window_set_canvas(window, window_size_limit() + 1, 10));
    EXPECT_EQ(window->width, 640u);
    // A 0 x 0 canvas clears it, so the width goes back to the window's own.
    ASSERT_TRUE(window_set_canvas(window, 0, 0));
    window_resize(window, 800, 600);
    EXPECT_EQ(window->width, 800u);
}
