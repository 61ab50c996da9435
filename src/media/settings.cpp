#include "media/settings.h"

Settings settings_defaults() {
    Settings settings = {};
    settings.window_width = 800;
    settings.window_height = 600;
    settings.framerate = 50;
    settings.delay = 0;
    settings.shader_paths = dynarray_make(1);
    settings.options_text = dynarray_make(1);
    dynarray_append(&settings.options_text, "{}", 2);
    return settings;
}
