// The time a rendered frame stands for, the one clock of everything shaders see besides the frame
// number: the MIDI player's notes, the song's spectrum and, during a capture, the soundtrack.
#pragma once

#include <cstdint>

// Seconds a frame stands for: `frame` is the number the frame uniforms just carried, and the time
// is the end of its span, (frame + 1) / framerate, or / (framerate x max(1, delay)) while a
// capture runs, so that each presented frame of a capture stands for 1 / framerate seconds. A
// frame rate below 1 counts as 1.
double frame_time_seconds(int64_t frame, int32_t framerate, int32_t delay, bool capturing);

// Where in the song a video capture's soundtrack starts, in seconds, when the capture starts with
// the frame counter at `next_frame`: the start of the span of the first frame captured, so that
// what is heard during video frame k is what its AudioBlock was computed from.
double frame_time_capture_start(int32_t next_frame, int32_t framerate, int32_t delay);

// Frames per second of that clock.
double frame_time_rate(int32_t framerate, int32_t delay, bool capturing);
