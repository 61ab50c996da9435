#include "core/window.h"

#include "core/print.h"

#include <GL/glew.h>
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

bool window_create(AppWindow* window, uint32_t width, uint32_t height, uint32_t window_flags) {
    SDL_SetHint("SDL_VIDEO_HIGHDPI_DISABLED", "1");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    // Single-buffered: frames are drawn into the visible buffer and shown with glFlush.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 0);

    static const int depths[2] = {24, 16};
    for (int depth : depths) {
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
        window->handle =
            SDL_CreateWindow("Glimmerbox", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 600,
                             SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | window_flags);
        if (window->handle) break;
        print_message("%d-bit depth buffer is unavailable.\n", depth);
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
    // A size past the limit would end the program in the window system or the driver.
    uint32_t limit = window_size_limit();
    window_resize(window, width < limit ? width : limit, height < limit ? height : limit);
    window->active = 1;
    return true;
}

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
    SDL_SetWindowSize(window->handle, static_cast<int>(width), static_cast<int>(height));
    SDL_SetWindowPosition(window->handle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glScissor(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    // Mesa's software rasteriser under X gives the window new buffers in the first drawings
    // after a resize and loses what goes into them (a whole frame, or some of its rows). Two clears
    // with a flush between take that hit here, so the first frame at the new size is shown whole
    // and can be captured.
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    if (framebuffer != 0) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    if (framebuffer != 0) glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    window->width = width;
    window->height = height;
    window->width_f = static_cast<float>(width);
    window->height_f = static_cast<float>(height);
    window->inv_width = 1.0f / window->width_f;
    window->inv_height = 1.0f / window->height_f;
}

void window_destroy(AppWindow* window) {
    if (window->context) SDL_GL_DeleteContext(window->context);
    if (window->handle) SDL_DestroyWindow(window->handle);
    window->context = nullptr;
    window->handle = nullptr;
}
