#include "frame/feedback.h"

#include "base/print.h"

#include <cstdio>
#include <cstring>

void feedback_frame(Feedback* feedback) {
    feedback->period_frames++;
}

float feedback_frame_ms(float frames_per_second) {
    return frames_per_second > 0.0f ? 1000.0f / frames_per_second : 0.0f;
}

void feedback_title(float frames_per_second, int32_t captured_frames, int32_t capture_frames,
                    char* title, int size) {
    int length = snprintf(title, size_t(size), "Glimmerbox");
    const char* joint = " - ";
    if (capture_frames > 0 && length < size) {
        length += snprintf(title + length, size_t(size - length), " - capturing %d/%d",
                           captured_frames, capture_frames);
        joint = ", ";
    }
    // Rounded to whole frames, as a person reads a rate.
    if (frames_per_second > 0.0f && length < size)
        snprintf(title + length, size_t(size - length), "%s%d fps, %.1f ms", joint,
                 int(frames_per_second + 0.5f), double(feedback_frame_ms(frames_per_second)));
}

// A video capture that has frames to take or a file to finish.
static bool feedback_capture_runs(const CaptureState* capture) {
    return capture->capture_frames > 0 && (capture->capture_pixels || capture->finishing);
}

static void feedback_status(const CaptureState* capture, float per_second) {
    const char* file = capture_file_name(capture);
    if (capture->finishing || capture->captured_frames >= capture->capture_frames) {
        print_status("Capturing '%s': %d of %d frames, ffmpeg is finishing the file...", file,
                     capture->captured_frames, capture->capture_frames);
        return;
    }
    if (per_second <= 0.0f) {
        print_status("Capturing '%s': %d of %d frames...", file, capture->captured_frames,
                     capture->capture_frames);
        return;
    }
    float left = float(capture->capture_frames - capture->captured_frames) / per_second;
    print_status("Capturing '%s': %d of %d frames, %.1f fps, %.0f s left", file,
                 capture->captured_frames, capture->capture_frames, double(per_second),
                 double(left + 0.5f));
}

void feedback_turn(Feedback* feedback, const CaptureState* capture, AppWindow* window, bool drawing,
                   int64_t now_ms) {
    bool capture_runs = feedback_capture_runs(capture);
    if (feedback->period_start_ms == 0) {
        feedback->period_start_ms = now_ms;
        feedback->period_captured = capture->captured_frames;
        return;
    }
    int64_t elapsed = now_ms - feedback->period_start_ms;
    // A capture that starts or ends shows in the title at once, not at the window's end.
    bool capture_changed = capture_runs != (feedback->shown_capture != 0);
    // Once frames stop, the rate goes at once rather than at the window's end.
    bool stopped = !drawing && feedback->frames_per_second > 0.0f;
    if (elapsed < FEEDBACK_PERIOD_MS && !capture_changed && !stopped) return;
    feedback->shown_capture = capture_runs;
    // The capture sets the title itself when it ends.
    if (capture_changed) feedback->title[0] = '\0';
    if (stopped) feedback->frames_per_second = 0.0f;
    if (elapsed >= FEEDBACK_PERIOD_MS) {
        feedback->frames_per_second =
            drawing ? float(feedback->period_frames) * 1000.0f / float(elapsed) : 0.0f;
        int32_t captured = capture_runs ? capture->captured_frames - feedback->period_captured : 0;
        feedback->capture_per_second =
            captured > 0 ? float(captured) * 1000.0f / float(elapsed) : 0;
        feedback->period_start_ms = now_ms;
        feedback->period_frames = 0;
        feedback->period_captured = capture->captured_frames;
    }

    char title[sizeof feedback->title];
    feedback_title(feedback->frames_per_second, capture->captured_frames,
                   capture_runs ? capture->capture_frames : 0, title, sizeof title);
    if (strcmp(title, feedback->title) != 0 && window->handle) {
        window_set_title(window, title);
        memcpy(feedback->title, title, sizeof title);
    }
    if (capture_runs) feedback_status(capture, feedback->capture_per_second);
}
