#include "app/build_progress.h"

#include "app/app_running.h"
#include "base/print.h"
#include "pass/shader_loader.h"
#include "platform/clock.h"
#include "platform/terminal.h"

#include <SDL2/SDL.h>
#include <cstdio>

// How often a build looks for a quit request and redraws its line.
static const int64_t BUILD_PROGRESS_CHECK_MS = 25;
static const int64_t BUILD_PROGRESS_REDRAW_MS = 100;
// A build that ends sooner shows no line at all.
static const int64_t BUILD_PROGRESS_QUIET_MS = 1000;

// The build running now.
struct BuildProgress {
    int64_t started_ms; // when it began
    int64_t checked_ms; // when events were last looked at
    int64_t drawn_ms;   // when the line was last drawn
    uint32_t drawn;     // bytes of the line on screen; 0: none
};

static BuildProgress build_progress;

// The updating line, ending in a carriage return so that the next line overwrites it; returns
// its length.
static uint32_t build_progress_line(char* out, uint32_t capacity, uint32_t pass_index,
                                    uint32_t done, uint32_t total) {
    int length = snprintf(out, capacity, "Building pass %u: %u of %u permutations\r", pass_index,
                          done, total);
    if (length < 0) return 0;
    return static_cast<uint32_t>(length) < capacity ? static_cast<uint32_t>(length) : capacity - 1;
}

// Whether a quit was asked for. The events stay queued for the main loop; SDL turns SIGINT and
// SIGTERM into SDL_QUIT only while events are pumped, so the build must pump them itself.
static bool build_progress_quit_requested() {
    SDL_PumpEvents();
    SDL_Event event;
    if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) app_running_stop();
    return !app_running();
}

static void build_progress_begin(uint32_t) {
    int64_t now = clock_now_ms();
    build_progress = BuildProgress{now, now, now, 0};
}

static bool build_progress_step(uint32_t pass_index, uint32_t done, uint32_t total) {
    if (!app_running()) return false; // asked for already: later builds stop at once too
    BuildProgress* progress = &build_progress;
    int64_t now = clock_now_ms();
    if (now - progress->checked_ms >= BUILD_PROGRESS_CHECK_MS) {
        progress->checked_ms = now;
        if (build_progress_quit_requested()) return false;
    }
    if (now - progress->started_ms >= BUILD_PROGRESS_QUIET_MS &&
        now - progress->drawn_ms >= BUILD_PROGRESS_REDRAW_MS && terminal_output_is_terminal()) {
        char line[96];
        progress->drawn = build_progress_line(line, sizeof line, pass_index, done, total);
        progress->drawn_ms = now;
        print_message("%s", line);
        fflush(stdout); // a line without a line feed stays in the buffer otherwise
    }
    return true;
}

// Blanks the line, so that what is printed next starts on a clean one.
static void build_progress_end(uint32_t) {
    if (build_progress.drawn == 0) return;
    print_message("%*s\r", static_cast<int>(build_progress.drawn - 1), "");
    fflush(stdout);
    build_progress.drawn = 0;
}

static const ShaderLoadProgress build_progress_follower = {build_progress_begin,
                                                           build_progress_step, build_progress_end};

void build_progress_install() {
    shader_loader_set_progress(&build_progress_follower);
}
