#include "core/app.h"

#include "control/console.h"
#include "core/print.h"
#include "platform/console.h"
#include "platform/thread.h"

#include <climits>
#include <cstdlib>
#include <cstring>

int32_t app_start_frame(const App* app) {
    if (app->argument_count <= 4) return 0;
    long value = strtol(app->arguments[4], nullptr, 0);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

static void app_print_banner() {
    int major = 0, minor = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    print_message("Running OpenGL %d.%d %s profile.\nGlimmerbox v2(2023/04/02) - Type help for more "
                  "information.\n",
                  major, minor, profile == SDL_GL_CONTEXT_PROFILE_CORE ? "core" : "compatibility");
}

static void app_frame_block_init(App* app) {
    GlimmerboxBlock* block = &app->frame_block;
    *block = GlimmerboxBlock{};
    block->resolution[0] = app->window.width_f;
    block->resolution[1] = app->window.height_f;
    block->frame = app_start_frame(app);
    block->framerate = app->settings.framerate;
}

static void app_shutdown(App* app) {
    window_destroy(&app->window);
    SDL_Quit();
    dynarray_destroy(&app->settings.shader_paths);
    dynarray_destroy(&app->settings.options_text);
}

int app_run(int32_t argument_count, char** arguments) {
    static App app; // lives for the whole run; the reader thread may outlast app_run
    app = App{};
    app.argument_count = argument_count;
    app.arguments = arguments;
    app.run_command = run_console_command;

    console_open(argument_count >= 1 && strcmp(arguments[0], "noconsole") == 0);

    app.settings = settings_defaults();

    SDL_Init(SDL_INIT_VIDEO);
    if (!window_create(&app.window, static_cast<uint32_t>(app.settings.window_width),
                       static_cast<uint32_t>(app.settings.window_height)))
        return 0;

    app_print_banner();
    thread_start_detached(console_reader_thread);

    app_frame_block_init(&app);
    main_loop_run(&app);

    app_shutdown(&app);
    return 0;
}
