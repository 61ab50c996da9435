// The main loop: frame pacing, render gating, window events and the console-line hand-off.
//
// Each turn waits for the frame's due time, rebuilds what changed on disk (reload on save),
// renders one frame when rendering is wanted, drains the window's events and runs at most one
// console line posted by the reader thread. Time is whole milliseconds and drives only the
// pacing; shaders see the frame number, never the clock.
#pragma once

#include <SDL2/SDL.h>
#include <atomic>
#include <cstdint>

struct App;

// Longest console line taken, in bytes with its line feed: long enough for an options or material
// line with hundreds of numbers. A longer line is refused whole.
inline constexpr uint32_t CONSOLE_LINE_MAX = 65536;

// Shared with the console reader thread. console_line_ready publishes console_line (release on
// set, acquire on test) and is cleared only after the command has finished with the buffer.
extern char console_line[CONSOLE_LINE_MAX + 1];
extern std::atomic<bool> console_line_ready;
extern std::atomic<bool> app_running; // cleared by the quit event; ends the loop and the reader

struct MainLoop {
    bool render_on;          // continuous rendering; off at start
    bool render_once;        // render exactly one more frame
    bool capturing;          // a capture runs: render every turn without waiting
    int32_t frame_period_ms; // 1000 / frame rate, integer division
    int64_t next_frame_ms;   // due time of the current frame, clock milliseconds
    int32_t time_offset;     // due time minus the time the last wait began (negative when late)
};

// Milliseconds to wait before the turn's frame, given the clock now. Advances the due time by one
// period (to `now` while capturing in an active window, with no wait) and, when more than a second
// late, by one more second so a stall is caught up at most one extra second per turn. A minimised
// window draws nothing, so it waits as usual even while a capture is pending.
int32_t main_loop_pace(MainLoop* loop, int64_t now, bool window_active);

// Whether this turn renders: the window is active and rendering is on, once or capturing.
bool main_loop_should_render(const MainLoop* loop, bool window_active);

// The mouse position in clip coordinates: x from -1 at the left edge to 1 at the right, y from 1
// at the top to -1 at the bottom.
void main_loop_mouse_to_clip(int x, int y, float inv_width, float inv_height, float out[2]);

// Applies one window event: quit, minimise and restore, mouse motion and buttons.
void main_loop_handle_event(App* app, const SDL_Event* event);

// If a console line is posted: runs it through the app's command handler, then releases the
// buffer. At most one line per call. Returns whether a line ran.
bool main_loop_take_console_line(App* app);

// Sets up the loop state with rendering off and runs turns until app_running is cleared.
void main_loop_run(App* app);
