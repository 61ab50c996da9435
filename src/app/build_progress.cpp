#include "app/build_progress.h"

#include "app/app_running.h"
#include "base/print.h"
#include "pass/shader_loader.h"
#include "platform/clock.h"

#include <SDL2/SDL.h>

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
};

static BuildProgress build_progress;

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
    build_progress = BuildProgress{now, now, now};
}

static bool build_progress_step(uint32_t pass_index, uint32_t done, uint32_t total) {
    if (!app_running()) return false; // asked for already: later builds stop at once too
    BuildProgress* progress = &build_progress;
    int64_t now = clock_now_ms();
    if (now - progress->checked_ms >= BUILD_PROGRESS_CHECK_MS) {
        progress->checked_ms = now;
        if (build_progress_quit_requested()) return false;
    }
    // The status line shows only on a terminal; a pipe gets the specified messages alone.
    if (now - progress->started_ms >= BUILD_PROGRESS_QUIET_MS &&
        now - progress->drawn_ms >= BUILD_PROGRESS_REDRAW_MS) {
        progress->drawn_ms = now;
        print_status("Building pass %u: %u of %u permutations", pass_index, done, total);
    }
    return true;
}

// Clears the line, so that what is printed next starts on a clean one.
static void build_progress_end(uint32_t) {
    print_status_clear();
}

static const ShaderLoadProgress build_progress_follower = {build_progress_begin,
                                                           build_progress_step, build_progress_end};

void build_progress_install() {
    shader_loader_set_progress(&build_progress_follower);
}
