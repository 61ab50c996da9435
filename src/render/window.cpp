#include "render/window.h"

#include "base/print.h"

#include <GL/glew.h>
#include <cstring>
#include <initializer_list>

uint32_t window_size_limit() {
    GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    uint32_t limit = WINDOW_SYSTEM_SIZE_LIMIT;
    // A query the context does not answer leaves 0 and limits nothing.
    for (GLint value : {texture, renderbuffer, viewport[0], viewport[1]})
        if (value > 0 && static_cast<uint32_t>(value) < limit) limit = static_cast<uint32_t>(value);
    return limit;
}

void window_print_size_limited(uint32_t limit) {
    print_message("Window size limited to %u pixels, the most the window system and GL driver "
                  "can hold.\n",
                  limit);
}

// How long a resize may wait for the window system and the GL driver to agree on the new size:
// attempts, and milliseconds between them.
static const int WINDOW_SETTLE_ATTEMPTS = 50;
static const uint32_t WINDOW_SETTLE_DELAY_MS = 10;

// Up to two attempts at the window, with a 24 and then a 16-bit depth buffer; each failure is
// reported when `report` is set.
static void window_create_with_depth(AppWindow* window, uint32_t window_flags, bool report) {
    static const int depths[2] = {24, 16};
    for (int depth : depths) {
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
        window->handle =
            SDL_CreateWindow("Glimmerbox", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 600,
                             SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | window_flags);
        if (window->handle) return;
        if (report) print_message("%d-bit depth buffer is unavailable.\n", depth);
    }
}

void window_prefer_offscreen() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
}

bool window_create(AppWindow* window, uint32_t width, uint32_t height, uint32_t window_flags) {
    SDL_SetHint("SDL_VIDEO_HIGHDPI_DISABLED", "1");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    // Single-buffered: frames are drawn into the visible buffer and shown with glFlush.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 0);

    // An alpha channel, so that a pass drawing straight to the window is captured with the alpha
    // it wrote. The window must not become see-through, though: a window system that would give
    // it a visual with alpha (a compositor then blends it with the desktop) gets a window
    // without one. Only the attempts without alpha report their failures.
    for (int alpha : {8, 0}) {
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha);
        window_create_with_depth(window, window_flags, alpha == 0);
        if (!window->handle) continue;
        if (alpha == 0 || !SDL_ISPIXELFORMAT_ALPHA(SDL_GetWindowPixelFormat(window->handle))) break;
        SDL_DestroyWindow(window->handle);
        window->handle = nullptr;
    }
    if (!window->handle) {
        print_message("SDL error at SDL_CreateWindow: '%s'.\n", SDL_GetError());
        return false;
    }
    window->context = SDL_GL_CreateContext(window->handle);
    if (!window->context) {
        print_message("SDL error at SDL_GL_CreateContext: '%s'.\n", SDL_GetError());
        // The program ends right after; do not leave a window without a context behind.
        SDL_DestroyWindow(window->handle);
        window->handle = nullptr;
        return false;
    }
    // The offscreen driver's surface keeps the size the window was made with, whatever size the
    // window is given later: everything is drawn into targets of the picture's size instead.
    const char* driver = SDL_GetCurrentVideoDriver();
    window->offscreen = driver && strcmp(driver, "offscreen") == 0;
    // A size past the limit would end the program in the window system or the driver.
    uint32_t limit = window_size_limit();
    window_resize(window, width < limit ? width : limit, height < limit ? height : limit);
    window->active = 1;
    return true;
}

// Whether the window's framebuffer holds `colour` at its first and last pixel: the clear just made
// landed in a drawable of at least the new size and stayed there.
static bool window_probe_pixels(uint32_t width, uint32_t height, const uint8_t colour[4]) {
    uint8_t first[4] = {}, last[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, first);
    glReadPixels(static_cast<GLint>(width) - 1, static_cast<GLint>(height) - 1, 1, 1, GL_RGBA,
                 GL_UNSIGNED_BYTE, last);
    return memcmp(first, colour, 3) == 0 && memcmp(last, colour, 3) == 0;
}

// Waits, for a bounded time, until the window system reports the new size for the window; false
// when it never did.
static bool window_wait_for_size(SDL_Window* handle, int width, int height) {
    for (int attempt = 0; attempt < WINDOW_SETTLE_ATTEMPTS; ++attempt) {
        SDL_PumpEvents();
        int shown_width = 0, shown_height = 0;
        SDL_GetWindowSize(handle, &shown_width, &shown_height);
        if (shown_width == width && shown_height == height) return true;
        SDL_Delay(WINDOW_SETTLE_DELAY_MS);
    }
    return false;
}

// The X server applies a new window size on its own time, and Mesa's window-system framebuffer
// follows only when it next validates the drawable: it then makes new buffers (the front one
// filled from what the X window showed) and whatever was drawn just before is lost. Until the
// drawable has taken the new size, a frame drawn now would be shown and read back as a stale,
// shifted picture. So: finish the old size's work, wait for the window system, then clear the
// window and read two corners back until the clear stays, bounded, before anything real is
// drawn.
static void window_settle_framebuffer(uint32_t width, uint32_t height) {
    GLint draw_framebuffer = 0, read_framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_framebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
    // Only GL 1.1 calls unless a framebuffer object is bound: window_create resizes before the
    // extension functions are loaded.
    if (draw_framebuffer != 0 || read_framebuffer != 0) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    static const uint8_t probe[4] = {255, 0, 255, 255};
    for (int attempt = 0; attempt < WINDOW_SETTLE_ATTEMPTS; ++attempt) {
        glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        glScissor(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        glClearColor(probe[0] / 255.0f, probe[1] / 255.0f, probe[2] / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        if (window_probe_pixels(width, height, probe)) break;
        SDL_Delay(WINDOW_SETTLE_DELAY_MS);
        SDL_PumpEvents();
    }
    // The window starts black at its new size, as it would from a fresh start.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
    if (draw_framebuffer != 0) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_framebuffer));
    if (read_framebuffer != 0) glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_framebuffer));
}

static void window_set_size_fields(AppWindow* window, uint32_t width, uint32_t height);

void window_resize(AppWindow* window, uint32_t width, uint32_t height) {
    SDL_SetWindowBordered(window->handle, SDL_TRUE);
    if (width == 0) {
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(0, &mode) == 0) {
            width = static_cast<uint32_t>(mode.w - 100);
            height = static_cast<uint32_t>(mode.h - 100);
        } else {
            width = 800;
            height = 600;
        }
    }
    if (window->offscreen) {
        window_set_size_fields(window, width, height);
        return;
    }
    // Everything drawn at the old size reaches the old drawable first.
    glFinish();
    SDL_SetWindowSize(window->handle, static_cast<int>(width), static_cast<int>(height));
    SDL_SetWindowPosition(window->handle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    window_wait_for_size(window->handle, static_cast<int>(width), static_cast<int>(height));
    window_settle_framebuffer(width, height);
    window_set_size_fields(window, width, height);
}

// The picture's size fields: the canvas's when one is set, else the client size.
static void window_set_picture_fields(AppWindow* window) {
    bool canvas = window->canvas_width != 0 && window->canvas_height != 0;
    window->width = canvas ? window->canvas_width : window->shown_width;
    window->height = canvas ? window->canvas_height : window->shown_height;
    window->width_f = static_cast<float>(window->width);
    window->height_f = static_cast<float>(window->height);
    window->inv_width = 1.0f / window->width_f;
    window->inv_height = 1.0f / window->height_f;
}

// The viewport, the scissor rectangle and the size fields, for a new client size.
static void window_set_size_fields(AppWindow* window, uint32_t width, uint32_t height) {
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glScissor(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    window->shown_width = width;
    window->shown_height = height;
    window_set_picture_fields(window);
}

bool window_set_canvas(AppWindow* window, uint32_t width, uint32_t height) {
    uint32_t limit = window_size_limit();
    if (width > limit || height > limit) {
        print_message("%u x %u is larger than this GL driver draws; the largest is %u x %u.\n",
                      width, height, limit, limit);
        return false;
    }
    window->canvas_width = width && height ? width : 0;
    window->canvas_height = width && height ? height : 0;
    window_set_picture_fields(window);
    return true;
}

bool window_is_scaled(const AppWindow* window) {
    return window->width != window->shown_width || window->height != window->shown_height;
}

void window_picture_rect(const AppWindow* window, int32_t rect[4]) {
    int64_t shown_w = window->shown_width, shown_h = window->shown_height;
    int64_t w = shown_w, h = shown_h;
    if (window_is_scaled(window) && window->width && window->height) {
        // As wide as the window unless that makes it too tall; rounded to the nearest pixel.
        if (shown_w * window->height <= shown_h * window->width) {
            h = (shown_w * window->height * 2 + window->width) / (2 * int64_t(window->width));
        } else {
            w = (shown_h * window->width * 2 + window->height) / (2 * int64_t(window->height));
        }
    }
    rect[0] = int32_t((shown_w - w) / 2);
    rect[1] = int32_t((shown_h - h) / 2);
    rect[2] = int32_t(w);
    rect[3] = int32_t(h);
}

void window_point_in_picture(const AppWindow* window, int32_t x, int32_t y, float out[2]) {
    int32_t rect[4];
    window_picture_rect(window, rect);
    // The rectangle counts from the bottom; window events from the top.
    int32_t top = int32_t(window->shown_height) - rect[1] - rect[3];
    out[0] = rect[2] > 0 ? float(x - rect[0]) * window->width_f / float(rect[2]) : float(x);
    out[1] = rect[3] > 0 ? float(y - top) * window->height_f / float(rect[3]) : float(y);
}

int32_t window_display_count() {
    int count = SDL_GetNumVideoDisplays();
    return count > 0 ? count : 0;
}

bool window_enter_fullscreen(AppWindow* window, int32_t display) {
    int32_t count = window_display_count();
    SDL_Rect bounds = {};
    if (display < 0 || display >= count || SDL_GetDisplayBounds(display, &bounds) != 0) {
        print_message("There is no display %d (the displays are 0 to %d).\n", display, count - 1);
        return false;
    }
    uint32_t limit = window_size_limit();
    if (bounds.w <= 0 || bounds.h <= 0 || uint32_t(bounds.w) > limit ||
        uint32_t(bounds.h) > limit) {
        print_message("Display %d is %d x %d pixels; the largest this driver draws is %u x %u.\n",
                      display, bounds.w, bounds.h, limit, limit);
        return false;
    }
    glFinish();
    // On the chosen display first: full screen covers the display the window is on.
    if (window->fullscreen) SDL_SetWindowFullscreen(window->handle, 0);
    SDL_SetWindowPosition(window->handle, bounds.x, bounds.y);
    bool covered = SDL_SetWindowFullscreen(window->handle, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0 &&
                   window_wait_for_size(window->handle, bounds.w, bounds.h);
    if (!covered) {
        // Full screen is a request to the window manager; without one (a bare X server) nothing
        // happens, and a borderless window over the display is the same thing.
        SDL_SetWindowFullscreen(window->handle, 0);
        SDL_SetWindowBordered(window->handle, SDL_FALSE);
        SDL_SetWindowPosition(window->handle, bounds.x, bounds.y);
        SDL_SetWindowSize(window->handle, bounds.w, bounds.h);
        if (!window_wait_for_size(window->handle, bounds.w, bounds.h)) {
            print_message("The window system did not let the window cover display %d.\n", display);
            window_resize(window, window->shown_width, window->shown_height);
            return false;
        }
    }
    SDL_ShowCursor(SDL_DISABLE);
    uint32_t width = uint32_t(bounds.w), height = uint32_t(bounds.h);
    window_settle_framebuffer(width, height);
    window_set_size_fields(window, width, height);
    window->fullscreen = uint8_t(display + 1);
    return true;
}

void window_leave_fullscreen(AppWindow* window, uint32_t width, uint32_t height) {
    glFinish();
    SDL_SetWindowFullscreen(window->handle, 0);
    SDL_ShowCursor(SDL_ENABLE);
    window->fullscreen = 0;
    window_resize(window, width, height);
}

void window_set_title(AppWindow* window, const char* title) {
    if (window->handle) SDL_SetWindowTitle(window->handle, title);
}

bool window_quit_requested() {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

void window_destroy(AppWindow* window) {
    if (window->context) SDL_GL_DeleteContext(window->context);
    if (window->handle) SDL_DestroyWindow(window->handle);
    window->context = nullptr;
    window->handle = nullptr;
}
