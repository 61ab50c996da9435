// The window and its GL context.
//
// One window shows the final image, drawn through a single-buffered OpenGL 3.2 compatibility
// context. The picture's size is kept in integer, float and reciprocal form because the render
// engine, the frame uniforms, the mouse mapping and capture read the fields in place; every write
// of a size goes through window_resize, the full-screen calls or window_set_canvas, which keep the
// fields consistent.
//
// The picture is the window's client area, unless a canvas size is set: the passes then draw at
// that size off screen, whatever the window's, and the window shows the picture scaled to fit.
#pragma once

#include <SDL2/SDL.h>
#include <cstdint>

struct AppWindow {
    SDL_Window* handle;    // null until created
    SDL_GLContext context; // the only GL context; current on the main thread
    uint32_t width;        // the picture's width, pixels: the client width, or the canvas's
    uint32_t height;       // the picture's height, pixels
    uint32_t shown_width;  // client width, pixels
    uint32_t shown_height; // client height, pixels
    uint32_t canvas_width; // the picture's own size while it is not the window's; 0: none
    uint32_t canvas_height;
    float width_f;      // width as a float
    float height_f;     // height as a float
    float inv_width;    // 1 / width_f
    float inv_height;   // 1 / height_f
    uint8_t active;     // set once created; clear while minimised (nothing is drawn)
    uint8_t fullscreen; // 0: a window; else 1 + the display it covers
    uint8_t offscreen;  // no display shows it (SDL's offscreen driver): its size is the picture's
                        // alone, drawn into a target of that size, never into the window
};

// Largest client width or height the window system takes: X keeps sizes in 16 bits and addresses
// a window's pixels with signed 16-bit coordinates.
inline constexpr uint32_t WINDOW_SYSTEM_SIZE_LIMIT = 32767;

// The largest width and height the window can have: the smallest of the window system's limit and
// the driver's GL_MAX_TEXTURE_SIZE, GL_MAX_RENDERBUFFER_SIZE and GL_MAX_VIEWPORT_DIMS (pass targets
// are textures of the window's size). Needs the current context.
uint32_t window_size_limit();

// Prints the one line that says a requested size was cut down to `limit`.
void window_print_size_limited(uint32_t limit);

// Asks SDL, before it starts, for its offscreen video driver: a window that no display shows, with
// its GL context over EGL (Mesa serves one without a display), also where a display exists.
void window_prefer_offscreen();

// Creates the window and context, then applies window_resize with the size cut down to
// window_size_limit. Prints a message and returns false
// when either cannot be made. `window_flags` are added to the window's flags (tests pass
// SDL_WINDOW_HIDDEN).
bool window_create(AppWindow* window, uint32_t width, uint32_t height, uint32_t window_flags = 0);

// Applies a new client size, re-centres the window, sets the viewport and scissor rectangle and
// updates the size fields. A width of 0 sizes the window from display 0: 100 pixels less each way
// than its mode, or 800 x 600 when the mode is unknown; the height is then ignored.
void window_resize(AppWindow* window, uint32_t width, uint32_t height);

// The number of displays the window system has (at least 1 when it answers at all).
int32_t window_display_count();

// Covers display `display` (from 0) with the window, borderless at the display's size, the
// pointer hidden over it; the size fields take the display's size. Prints one line and changes
// nothing when there is no such display or the window system refuses.
bool window_enter_fullscreen(AppWindow* window, int32_t display);

// Back to a window of `width` x `height` (as window_resize takes them), the pointer shown again.
void window_leave_fullscreen(AppWindow* window, uint32_t width, uint32_t height);

// Draws the picture at `width` x `height` whatever the window's size, or at the window's size again
// for 0 x 0. False, after one line, for a size past window_size_limit; nothing changes then.
bool window_set_canvas(AppWindow* window, uint32_t width, uint32_t height);

// Whether the picture differs in size from the window, which then shows it scaled.
bool window_is_scaled(const AppWindow* window);

// Where the window shows the picture: x, y (from the bottom left), width and height in client
// pixels; the whole client area unless the picture is scaled, then centred and as large as fits
// with its own proportions.
void window_picture_rect(const AppWindow* window, int32_t rect[4]);

// A point of the client area (from the top left, as window events give it) in picture pixels
// (from the top left); points outside the shown picture land outside 0..width, 0..height.
void window_point_in_picture(const AppWindow* window, int32_t x, int32_t y, float out[2]);

// Shows `title` in the window's title bar.
void window_set_title(AppWindow* window, const char* title);

// Whether a quit (window closed, SIGINT, SIGTERM) is waiting in the event queue; the event stays
// there for the main loop. Lets long waits give way to a quit.
bool window_quit_requested();

// Deletes the context and destroys the window.
void window_destroy(AppWindow* window);
