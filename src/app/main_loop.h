// The main loop: turns paced by frame/pacing, window events and the console-line hand-off.
//
// Each turn waits for the frame's due time, rebuilds what changed on disk (reload on save),
// renders one frame when rendering is wanted, checks whether a finished video's encoder has
// exited, drains the window's events and runs at most one console line posted by the reader
// thread. Time is whole milliseconds and drives only the pacing; shaders see the frame number,
// never the clock.
#pragma once

#include "frame/pacing.h"

#include <SDL2/SDL.h>
#include <cstdint>

struct App;

// The mouse position (in picture pixels from the top left) in clip coordinates: x from -1 at the
// left edge to 1 at the right, y from 1 at the top to -1 at the bottom.
void main_loop_mouse_to_clip(float x, float y, float inv_width, float inv_height, float out[2]);

// Applies one window event: quit, minimise and restore, mouse motion and buttons.
void main_loop_handle_event(App* app, const SDL_Event* event);

// If a console line is posted: runs it through the app's command handler, then releases the
// buffer. At most one line per call. Returns whether a line ran.
bool main_loop_take_console_line(App* app);

// Whether a script has run out: its every line has run, and no capture it started is still taking
// frames or finishing its file.
bool main_loop_script_done(const App* app);

// Sets up the loop state with rendering off (on when the command line named the passes) and runs
// turns until app_running_stop.
void main_loop_run(App* app);

// The browser's key code (what Shadertoy's keyboard texture is indexed by) of an SDL key, or
// KEYBOARD_KEYS for a key the browser has no code for.
uint32_t main_loop_browser_key_code(int32_t key);
