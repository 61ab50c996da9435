#include "control/console.h"

#include "core/app.h"
#include "core/print.h"
#include "platform/clock.h"
#include "platform/console.h"

#include <cctype>
#include <cstring>

void console_reader_thread() {
    while (app_running.load(std::memory_order_acquire)) {
        if (console_line_ready.load(std::memory_order_acquire)) {
            clock_sleep_ms(100);
            continue;
        }
        // At the end of input there is nothing more to read: stop instead of polling.
        if (!console_read_line(console_line, sizeof console_line)) return;
        console_line_ready.store(true, std::memory_order_release);
    }
}

static const char help_text[] =
    "Glimmerbox is a simple application to help you quickly view and develop shaders. It "
    "supports multiple passes, mouse input, allows capture of images/video and control over all "
    "of the shader uniforms.\n\nCommands:\nhelp - Lists information about Glimmerbox.\n"
    "windowWidth value - Get/set window width. Example: 'windowWidth 1280'.\n"
    "windowHeight value - Get/set window height.\nframerate value - Get/set framerate.\n"
    "delay value - Get/set rendering delay in frames.\n"
    "render start/pause/stop/once - Start/pause/stop rendering or render once(a single frame).\n"
    "shader id path - Get/set shader, id is pass index. If path is empty then pass id is "
    "removed.\noptions id json_data - Set options(uniform data and textures), id is pass index. "
    "If json_data is zero/empty then options are removed.\nmaterial id path - Load material "
    "uniform data and textures, id is pass index.\ncapture videoDuration transparent - Capture "
    "image/video starting at current frame.\nupdate - Re-load all shaders and restart from frame "
    "0.\n";
static_assert(sizeof help_text - 1 == 987);

void run_console_command(App* app, char* line) {
    size_t length = strlen(line);
    if (length > 0) line[--length] = '\0';
    (void)app;
    if (length > 0 && tolower(static_cast<unsigned char>(line[0])) == 'h') {
        print_message("%s", help_text);
        return;
    }
    print_message("Unknown command, try 'help' for a list of commands.\n");
}
