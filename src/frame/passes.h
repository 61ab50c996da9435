// Passes, frame uniforms and presentation.
//
// Each pass is one shader drawn as a full-window quad. A pass whose output some shader samples
// (through "Buffer<i>") draws into a pair of render targets used alternately from frame to frame,
// so later passes read its output of this frame and earlier ones (and itself) that of the
// previous frame; every other pass draws straight into the window.
#pragma once

#include <cstdint>

struct App;

// Builds the pass list, the sampled-buffer mask and the render targets from the shader path list
// and the options document (pass_list_build_all).
void passes_build(App* app);

// Releases every pass's program and every render target, and frees both lists.
void passes_release(App* app);

// What follows a new picture or window size: the frame uniforms, the pass targets (remade only
// when the picture's size changed, so feedback survives a change of the window alone), a running
// capture.
void passes_window_changed(App* app);

// Sets the frame uniforms' start values, takes their pool range and sets the drawing state.
void frame_block_init(App* app);

// Start-up, right after frame_block_init: when the song plays, takes MidiBlock's pool range and
// catches the player up to the start frame. Nothing otherwise.
void frame_midi_start(App* app);

// One frame: uploads the frame uniforms and advances the frame counter; brings MidiBlock to the
// frame's time; starts audio capture for the passes that declare AudioBlock and takes its one
// step; binds and draws every pass; and, on every delay-th frame, presents the frame and hands it
// to a running capture.
void render_frame(App* app);

// The even/odd parity of a frame number: 0 for even, 1 for odd, also when negative.
inline uint32_t frame_parity(int64_t frame) {
    return static_cast<uint32_t>(frame & 1);
}

// Whether a pass reads a frame before the one being drawn (its own output or a later pass's through
// "Buffer<j>"): the pictures then depend on every frame drawn before them.
bool passes_read_history(const App* app);

// Whether frame number `frame` is shown under the delay setting (0 and 1 show every frame).
bool frame_is_presented(int64_t frame, int32_t delay);
