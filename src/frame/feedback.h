// What a person sees of the program's pace: frames per second and the time a frame takes in the
// window title while frames are drawn, beside a capture's progress; and on a terminal, a
// capture's progress as one updating line (base/print.h's status line).
//
// The rate is measured over windows of FEEDBACK_PERIOD_MS, so the title changes a few times a
// second at most.
#pragma once

#include "frame/capture.h"
#include "render/window.h"

#include <cstdint>

inline constexpr int64_t FEEDBACK_PERIOD_MS = 500;

struct Feedback {
    int64_t period_start_ms;  // clock time the current measuring window began; 0: not yet
    int32_t period_frames;    // frames drawn since then
    int32_t period_captured;  // a video capture's frames taken when the window began
    float frames_per_second;  // rate over the last whole window; 0 when nothing was drawn
    float capture_per_second; // video frames captured per second over the last window
    uint8_t shown_capture;    // the title shows a capture's progress
    char title[96];           // the title last set, so an unchanged one is not set again
};

// A frame was drawn.
void feedback_frame(Feedback* feedback);

// Once per main-loop turn: closes a measuring window when it is due, then shows the rate and a
// capture's progress in the title and, on a terminal, the capture's status line. `drawing`:
// frames are wanted now (rendering on or a capture running, in a window that is not minimised);
// without them the title drops the rate at once.
void feedback_turn(Feedback* feedback, const CaptureState* capture, AppWindow* window, bool drawing,
                   int64_t now_ms);

// The title for a rate (0: nothing drawn) and a capture's progress (`capture_frames` 0: none),
// e.g. "Glimmerbox - 48 fps, 20.8 ms" or "Glimmerbox - capturing 120/300, 48 fps, 20.8 ms".
void feedback_title(float frames_per_second, int32_t captured_frames, int32_t capture_frames,
                    char* title, int size);

// The milliseconds a frame takes at a rate (0 for a rate of 0).
float feedback_frame_ms(float frames_per_second);
