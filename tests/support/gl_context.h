// The one hidden window with a current GL context that the GL tests of a process share.
#pragma once

#include "render/window.h"

// Creates the window on first use (SDL video, a hidden 800 x 600 window, GLEW loaded) and returns
// it; null when no context can be made (the caller fails its test).
AppWindow* gl_test_window();
