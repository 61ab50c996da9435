#include "control/capture.h"

#include "control/png.h"
#include "core/print.h"

#include <GL/glew.h>
#include <cstdio>
#include <cstdlib>

static const char* const capture_mp4_command =
    "ffmpeg -loglevel quiet -nostdin -y -pix_fmt rgba -s %dx%d -r %d -f rawvideo -i pipe:0 "
    "-vcodec libx264 -pix_fmt yuv420p -frames:v %d -vf vflip video.mp4";
static const char* const capture_webm_command =
    "ffmpeg -loglevel quiet -nostdin -y -pix_fmt rgba -s %dx%d -r %d -f rawvideo -i pipe:0 "
    "-vcodec libvpx-vp9 -pix_fmt yuva420p -metadata:s:v:0 alpha_mode=\"1\" -auto-alt-ref 0 "
    "-frames:v %d -vf \"vflip, colorkey=0x00ff00:0.01:0\" video.webm";

static size_t capture_pixel_bytes(uint32_t width, uint32_t height) {
    return size_t(width) * height * 4;
}

// The row table follows the pixels, aligned for pointers (an odd width x height leaves the pixel
// bytes a multiple of 4 only).
static size_t capture_row_table_offset(uint32_t width, uint32_t height) {
    size_t align = alignof(uint8_t*);
    return (capture_pixel_bytes(width, height) + align - 1) / align * align;
}

void capture_end(CaptureState* state, bool* capturing) {
    if (state->encoder.running) encoder_close(&state->encoder);
    free(state->capture_pixels);
    state->capture_pixels = nullptr;
    *capturing = false;
}

// Starts the encoder for a video of `frame_count` frames. False when the command line does not
// fit its 255 characters (only with absurd numbers) or the encoder cannot be started.
static bool capture_start_encoder(CaptureState* state, int32_t frame_count, bool transparent,
                                  int32_t framerate, const AppWindow* window) {
    char command[256];
    // The frames piped are the window's, so the encoder is told the window's size (the width
    // setting is 0 when the window was sized from the display).
    int length =
        snprintf(command, sizeof command, transparent ? capture_webm_command : capture_mp4_command,
                 int32_t(window->width), int32_t(window->height), framerate, frame_count);
    if (length < 0 || size_t(length) >= sizeof command) return false; // truncated: refuse
    return encoder_start(&state->encoder, command);
}

void capture_start(CaptureState* state, bool* capturing, int32_t frame_count, bool transparent,
                   const Settings* settings, const AppWindow* window) {
    capture_end(state, capturing);
    state->capture_frames = frame_count > 0 ? frame_count : 0;
    state->captured_frames = 0;

    if (state->capture_frames == 0) {
        print_message("Capturing image...\n");
    } else if (!capture_start_encoder(state, frame_count, transparent, settings->framerate,
                                      window)) {
        print_message("Couldn't capture video, failed to open ffmpeg.exe.\n");
        state->capture_frames = 0;
    } else {
        print_message("Capturing %d frames of video(%s) at %d frames per second...\n", frame_count,
                      transparent ? "webm" : "mp4", settings->framerate);
    }

    size_t table_offset = capture_row_table_offset(window->width, window->height);
    state->capture_pixels =
        static_cast<uint8_t*>(malloc(table_offset + sizeof(uint8_t*) * window->height));
    if (!state->capture_pixels) {
        print_message("Not enough memory to capture %ux%u frames.\n", window->width,
                      window->height);
        capture_end(state, capturing);
        return;
    }
    state->width = window->width;
    state->height = window->height;
    *capturing = true;
}

static void capture_write_still(CaptureState* state) {
    char name[32];
    snprintf(name, sizeof name, "capture%d.png", state->captured_frames);
    FILE* file = fopen(name, "wb");
    if (!file) {
        print_message("Couldn't create frame image '%s'.\n", name);
        return;
    }
    ImageInfo info = {state->width, state->height, 4};
    uint8_t** rows = reinterpret_cast<uint8_t**>(
        state->capture_pixels + capture_row_table_offset(state->width, state->height));
    write_png_image(file, state->capture_pixels, &info, rows);
    fclose(file);
    print_message("Saved frame image as '%s'.\n", name);
}

// Ends a capture whose buffer no longer matches the window, keeping what was written.
static void capture_end_for_resize(CaptureState* state, bool* capturing) {
    if (state->capture_frames == 0)
        print_message("Capture cancelled: the window was resized.\n");
    else
        print_message("Capture ended after %d of %d frames: the window was resized.\n",
                      state->captured_frames, state->capture_frames);
    capture_end(state, capturing);
}

void capture_window_resized(CaptureState* state, bool* capturing, const AppWindow* window) {
    if (!*capturing) return;
    if (window->width != state->width || window->height != state->height)
        capture_end_for_resize(state, capturing);
}

void capture_frame(CaptureState* state, bool* capturing, const AppWindow* window) {
    if (!*capturing || !state->capture_pixels) return;
    // Never read more than the buffer holds, even if a resize went unreported.
    if (window->width != state->width || window->height != state->height) {
        capture_end_for_resize(state, capturing);
        return;
    }

    glReadPixels(0, 0, GLsizei(state->width), GLsizei(state->height), GL_RGBA, GL_UNSIGNED_BYTE,
                 state->capture_pixels);

    if (state->capture_frames == 0) {
        capture_write_still(state);
        capture_end(state, capturing);
        return;
    }

    if (!encoder_write(&state->encoder, state->capture_pixels,
                       capture_pixel_bytes(state->width, state->height)))
        print_message("Error outputting to ffmpeg.\n");
    state->captured_frames += 1;
    if (state->captured_frames >= state->capture_frames) {
        encoder_close(&state->encoder);
        print_message("Done capturing!.\n");
        capture_end(state, capturing);
    }
}
