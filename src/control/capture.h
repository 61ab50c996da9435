// Frame capture: one still image as "capture0.png", or a fixed number of presented frames piped
// as raw RGBA pictures into an ffmpeg process that encodes "video.mp4", or "video.webm" with
// transparency. Files are written to the working directory.
//
// The buffer is made once at the start for the window's size then, and reused for every frame.
// A capture ends by itself after its last frame; capture_end ends it early.
#pragma once

#include "core/window.h"
#include "media/settings.h"
#include "platform/encoder.h"

#include <cstdint>

struct CaptureState {
    int32_t capture_frames;  // frames to capture; 0 for one still image
    int32_t captured_frames; // video frames written so far; reset by every capture_start
    uint8_t* capture_pixels; // malloc'd, owned: width x height x 4 RGBA bytes, bottom row first,
                             // then a row table of height pointers for write_png_image; null idle
    uint32_t width;          // pixels across the buffer; valid while capture_pixels is set
    uint32_t height;         // pixel rows in the buffer; valid while capture_pixels is set
    Encoder encoder;         // the ffmpeg process; running only during a video capture
};

// Starts a capture of `frame_count` frames (0 or less: one still image), in the transparent webm
// form when `transparent` is set, at the settings' frame rate and the window's current size. A
// capture that is still running is ended first. When no encoder can be started the capture falls
// back to a still image. Sets *capturing when the capture is armed: the next presented frame is
// its first.
void capture_start(CaptureState* state, bool* capturing, int32_t frame_count, bool transparent,
                   const Settings* settings, const AppWindow* window);

// Takes one presented frame from the bound read framebuffer: writes the still image, or pipes the
// frame to the encoder and, after the last one, waits for the encoder to finish. Clears
// *capturing when the capture is complete. Does nothing unless *capturing is set.
void capture_frame(CaptureState* state, bool* capturing, const AppWindow* window);

// Called after the window has been resized: a capture made for another size ends here, keeping
// what was written so far.
void capture_window_resized(CaptureState* state, bool* capturing, const AppWindow* window);

// Ends any capture quietly: closes the encoder (waiting for it to finish the file) and frees the
// buffer. Safe to call when idle; used before a new capture and at shutdown.
void capture_end(CaptureState* state, bool* capturing);
