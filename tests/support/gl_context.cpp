#include "support/gl_context.h"

#include <GL/glew.h>

AppWindow* gl_test_window() {
    static AppWindow window;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
        if (!window_create(&window, 800, 600, SDL_WINDOW_HIDDEN)) return nullptr;
        glewExperimental = GL_TRUE;
        glewInit();
    }
    return window.handle ? &window : nullptr;
}
