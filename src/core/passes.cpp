#include "core/passes.h"

#include "core/app.h"

#include <GL/glew.h>

void render_frame(App* app) {
    int64_t frame = ++app->frame_block.frame;
    int64_t delay = app->settings.delay;
    if (delay == 0 || frame % delay == 0) {
        // The window is single-buffered: flushing is what shows the frame.
        glFlush();
    }
}
