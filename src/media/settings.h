// The set-up kept between runs in "lastsettings".
#pragma once

#include "core/dynarray.h"

#include <cstdint>

struct Settings {
    int32_t window_width;  // pixels; 0 sizes the window from the display
    int32_t window_height; // pixels
    int32_t framerate;     // frames per second
    int32_t delay;         // with 2 or more only every delay-th rendered frame is shown
    DynArray shader_paths; // bytes: the pass shader paths joined by ","
    DynArray options_text; // bytes: the options document as text
};

// The defaults: 800 x 600, 50 frames per second, delay 0, no shaders, options "{}".
Settings settings_defaults();
