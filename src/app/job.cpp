#include "app/job.h"

#include "app/app_running.h"
#include "app/main_loop.h"
#include "base/print.h"
#include "frame/app.h"
#include "frame/capture_output.h"
#include "frame/midi_player.h"
#include "frame/passes.h"
#include "pass/pass.h"
#include "platform/clock.h"

bool job_check_options(const CommandLineOptions* options) {
    if (!options->frames) {
        const char* stray = options->output ? "--output"
                            : options->crf >= 0 ? "--crf"
                            : options->width > 0 ? "--size"
                                                 : nullptr;
        if (stray) print_message("%s belongs to a render job: give --frames A-B too.\n", stray);
        return stray == nullptr;
    }
    if (!options->output) {
        print_message("--frames needs --output FILE: the file the frames go into.\n");
        return false;
    }
    CaptureOutput output;
    return capture_output_parse(options->output, options->crf, 8, &output);
}

void job_prepare(App* app) {
    app->job = true;
    app->settings.delay = 1;
    // Without a display the window is never seen and may have any size the driver holds; a
    // window that is seen keeps its own and shows the picture scaled (job_apply_size).
    if (app->options.width > 0 && app->options.headless) {
        app->settings.window_width = app->options.width;
        app->settings.window_height = app->options.height;
    }
    // A song is analysed from its start, never played aloud: its time is the frames'.
    app->song_source.exact = true;
    app->song_source.headless = true;
    // The date follows the frame number from a fixed origin, as a capture's follows its start.
    app->input.capturing = true;
    app->input.capture_date = ClockDate{JOB_DATE_YEAR, 0, 1, 0.0};
    app->input.capture_frame = 0;
}

bool job_apply_size(App* app) {
    const CommandLineOptions* options = &app->options;
    if (options->width <= 0) return true;
    uint32_t width = uint32_t(options->width), height = uint32_t(options->height);
    if (app->window.width == width && app->window.height == height) return true;
    if (window_set_canvas(&app->window, width, height)) return true;
    print_message("The job makes no file: it cannot draw at %u x %u.\n", width, height);
    return false;
}

// Takes the window's events, so that SIGINT, SIGTERM and closing the window end the job.
static void job_events(App* app) {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        main_loop_handle_event(app, &event);
}

// Brings every input to frame `first`: by drawing the frames before it when passes read their
// history, else by setting the frame number and walking the MIDI player through the same times
// the frames before would have given it.
static void job_reach(App* app, int32_t first) {
    app->frame_block.frame = 0;
    midi_player_reset(&app->midi_player);
    if (passes_read_history(app)) {
        if (first > 0) print_for_person("Warming up: drawing frames 0 to %d first...\n", first - 1);
        for (int32_t frame = 0; frame < first && app_running(); frame++) {
            render_frame(app);
            if (frame % 32 == 31) job_events(app);
        }
        return;
    }
    app->frame_block.frame = first;
    if (!midi_song_playing(&app->song)) return;
    for (int32_t frame = 0; frame < first; frame++)
        midi_player_update(&app->midi_player, &app->song,
                           midi_playback_time(frame, app->settings.framerate, 1, true));
}

// A pass without a program would leave its part of every frame out: such a job makes no file.
static bool job_passes_built(const App* app) {
    for (uint32_t i = 0; i < app->passes.count; i++) {
        if (dynarray_at<Pass>(&app->passes, i)->shader_program) continue;
        print_message("The job makes no file: pass %u has no working shader.\n", i);
        return false;
    }
    return true;
}

int job_run(App* app) {
    const CommandLineOptions* options = &app->options;
    CaptureOutput output;
    if (!capture_output_parse(options->output, options->crf, 8, &output)) return 2;
    if (!job_passes_built(app)) return 1;
    // The loopback is live sound, never the same twice: a song that cannot be used ends the job.
    if (options->audio && !app->song_source.active) {
        print_message("The job makes no file: '%s' cannot be its song.\n", options->audio);
        return 1;
    }
    int32_t first = options->first_frame;
    int32_t count = options->last_frame - first + 1;
    job_reach(app, first);

    CaptureState* capture = &app->capture;
    bool* capturing = &app->loop.capturing;
    if (app_running())
        capture_start_output(capture, capturing, count, first, &output, &app->settings,
                             &app->window);
    while (*capturing && app_running()) {
        render_frame(app);
        feedback_frame(&app->feedback);
        feedback_turn(&app->feedback, capture, &app->window, true, clock_now_ms());
        job_events(app);
    }
    // The encoder finishes the file; a quit meanwhile is handled by shutdown, which bounds it.
    while (capture->finishing && app_running()) {
        capture_poll(capture);
        if (capture->finishing) clock_sleep_ms(5);
        job_events(app);
    }
    print_status_clear();
    if (!app_running()) print_message("The job was stopped before its file was complete.\n");
    bool complete = app_running() && capture->failures == 0 && capture->captured_frames == count;
    return complete ? 0 : 1;
}
