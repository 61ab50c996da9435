// InputBlock: what a shader ported from other tools expects beside GlimmerboxBlock (which keeps
// its own layout): the mouse with a memory of the last drag and click, the date, the clock as
// seconds, and the size of what each of the samplers iChannel0 to iChannel3 reads. Glimmerbox
// fills it only for the passes whose program declares it.
#pragma once

#include "frame/frame_block.h"
#include "platform/clock.h"

#include <cstdint>

// std140 layout, 112 bytes.
struct InputBlock {
    float mouse[4];      // pixels, y up: xy the pointer while a button is held (kept after the
                         // release), zw where the button went down; z < 0 once released, w < 0
                         // after the frame of the click; all 0 before the first click
    float date[4];       // year, month (0 to 11), day (1 to 31), seconds since midnight
    float channel[4][4]; // width, height, 1, 0 of what iChannel<n> reads; 0 when nothing
    float time;          // seconds: frame / framerate
    float time_delta;    // seconds between frames: 1 / framerate
    float frame_rate;    // the framerate setting
    float sample_rate;   // samples per second of the sound inputs: 44100
};
static_assert(sizeof(InputBlock) == 112);

inline constexpr float INPUT_SAMPLE_RATE = 44100.0f;

// The block's values from one frame to the next.
struct InputState {
    InputBlock block;       // this frame's values; channel sizes are set per pass
    InputBlock sent;        // what the pool's range holds, when `sent_valid`
    bool sent_valid;        // `sent` is the range's content (false until the first upload)
    bool capturing;         // a capture ran in the last frame
    ClockDate capture_date; // the date when the running capture started
    int32_t capture_frame;  // the frame number it started at
};

// Sets this frame's values from the frame block as uploaded (frame f). Live, the date is `now`;
// during a capture it is the capture's start plus the frames since then, so a video is exact.
void input_block_frame(InputState* state, const GlimmerboxBlock* frame, bool capturing,
                       ClockDate now);
