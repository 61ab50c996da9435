#include "app/main_loop.h"

#include "app/app_running.h"
#include "app/console_mailbox.h"
#include "base/print.h"
#include "frame/app.h"
#include "frame/live_input.h"
#include "frame/passes.h"
#include "frame/reload.h"
#include "platform/clock.h"

void main_loop_mouse_to_clip(float x, float y, float inv_width, float inv_height, float out[2]) {
    out[0] = x * inv_width * 2.0f - 1.0f;
    out[1] = 1.0f - y * inv_height * 2.0f;
}

uint32_t main_loop_browser_key_code(int32_t key) {
    if (key >= 'a' && key <= 'z') return uint32_t(key - 'a' + 65);
    if (key >= '0' && key <= '9') return uint32_t(key);
    if (key >= SDLK_F1 && key <= SDLK_F12) return uint32_t(112 + key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return uint32_t(97 + key - SDLK_KP_1);
    static const int32_t table[][2] = {
        {SDLK_BACKSPACE, 8},   {SDLK_TAB, 9},        {SDLK_RETURN, 13},     {SDLK_KP_ENTER, 13},
        {SDLK_LSHIFT, 16},     {SDLK_RSHIFT, 16},    {SDLK_LCTRL, 17},      {SDLK_RCTRL, 17},
        {SDLK_LALT, 18},       {SDLK_RALT, 18},      {SDLK_PAUSE, 19},      {SDLK_CAPSLOCK, 20},
        {SDLK_ESCAPE, 27},     {SDLK_SPACE, 32},     {SDLK_PAGEUP, 33},     {SDLK_PAGEDOWN, 34},
        {SDLK_END, 35},        {SDLK_HOME, 36},      {SDLK_LEFT, 37},       {SDLK_UP, 38},
        {SDLK_RIGHT, 39},      {SDLK_DOWN, 40},      {SDLK_INSERT, 45},     {SDLK_DELETE, 46},
        {SDLK_KP_0, 96},       {SDLK_KP_MULTIPLY, 106}, {SDLK_KP_PLUS, 107}, {SDLK_KP_MINUS, 109},
        {SDLK_KP_PERIOD, 110}, {SDLK_KP_DIVIDE, 111}, {SDLK_SEMICOLON, 186}, {SDLK_EQUALS, 187},
        {SDLK_COMMA, 188},     {SDLK_MINUS, 189},    {SDLK_PERIOD, 190},    {SDLK_SLASH, 191},
        {SDLK_BACKQUOTE, 192}, {SDLK_LEFTBRACKET, 219}, {SDLK_BACKSLASH, 220},
        {SDLK_RIGHTBRACKET, 221}, {SDLK_QUOTE, 222}};
    for (const auto& entry : table)
        if (entry[0] == key) return uint32_t(entry[1]);
    return KEYBOARD_KEYS; // no browser code: ignored
}

void main_loop_handle_event(App* app, const SDL_Event* event) {
    switch (event->type) {
    case SDL_QUIT:
        app_running_stop();
        break;
    case SDL_WINDOWEVENT:
        if (event->window.event == SDL_WINDOWEVENT_MINIMIZED)
            app->window.active = 0;
        else if (event->window.event == SDL_WINDOWEVENT_RESTORED)
            app->window.active = 1;
        break;
    case SDL_MOUSEMOTION: {
        // Through the live inputs, so that a recording holds the pointer too.
        LiveEvent pointer = {};
        pointer.kind = LIVE_EVENT_POINTER;
        // In the picture's pixels: the window may show it scaled.
        float at[2];
        window_point_in_picture(&app->window, event->motion.x, event->motion.y, at);
        main_loop_mouse_to_clip(at[0], at[1], app->window.inv_width, app->window.inv_height,
                                pointer.pointer);
        live_input_arrive(app, &pointer);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        LiveEvent button = {};
        button.kind = LIVE_EVENT_BUTTON;
        button.button = event->type == SDL_MOUSEBUTTONDOWN;
        live_input_arrive(app, &button);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // A key the browser has no code for, and the repeats of a held key, change nothing.
        uint32_t code = main_loop_browser_key_code(event->key.keysym.sym);
        if (code >= KEYBOARD_KEYS || event->key.repeat) break;
        LiveEvent key = {};
        key.kind = LIVE_EVENT_KEY;
        key.key = uint8_t(code);
        key.button = event->type == SDL_KEYDOWN;
        live_input_arrive(app, &key);
        break;
    }
    default:
        break;
    }
}

bool main_loop_take_console_line(App* app) {
    char* line = console_mailbox_take();
    if (!line) return false;
    app->run_command(app, line);
    // Only now may the reader post into the buffer again.
    console_mailbox_done();
    return true;
}

bool main_loop_script_done(const App* app) {
    // The reader says it has no more lines only once the last one is done.
    return console_mailbox_input_ended() && console_mailbox_is_free() && !app->loop.capturing &&
           !app->capture.finishing;
}

void main_loop_run(App* app) {
    MainLoop* loop = &app->loop;
    int32_t rate = app->settings.framerate < 1 ? 1 : app->settings.framerate;
    loop->frame_period_ms = 1000 / rate;
    loop->render_on = app->render_at_start;
    loop->render_once = false;
    loop->next_frame_ms = clock_now_ms();
    reload_refresh(app);

    while (app_running()) {
        clock_sleep_ms(pacing_wait_ms(loop, clock_now_ms(), app->window.active != 0));
        // Before drawing, so that a reload shows in this turn's frame.
        reload_turn(app, clock_now_ms());
        // Likewise what MIDI and OSC brought: it reaches the next frame drawn.
        live_input_turn(app, clock_now_ms());

        // The song is heard only while frames are rendered live.
        bool video = loop->capturing && app->capture.capture_frames > 0;
        song_source_set_playing(&app->song_source, loop->render_on && app->window.active && !video);
        if (pacing_should_render(loop, app->window.active)) {
            render_frame(app);
            feedback_frame(&app->feedback);
            loop->render_once = false;
        }
        capture_poll(&app->capture);
        // An export at a size of its own gives the picture back to the window once its frames
        // are read; the encoder may still be finishing the file.
        if (app->export_canvas && !loop->capturing) {
            app->export_canvas = false;
            window_set_canvas(&app->window, 0, 0);
            passes_window_changed(app);
        }
        bool drawing = app->window.active && (loop->render_on || loop->capturing);
        feedback_turn(&app->feedback, &app->capture, &app->window, drawing, clock_now_ms());

        app->frame_block.mouse_click = 0.0f;
        SDL_Event event;
        while (SDL_PollEvent(&event))
            main_loop_handle_event(app, &event);

        // A command may have changed which files the passes use.
        if (main_loop_take_console_line(app)) reload_refresh(app);
        if (app->options.script && main_loop_script_done(app)) app_running_stop();
    }
    print_status_clear();
}
