// The frame values Glimmerbox hands every shader that declares this block.
// Include it with an include line naming "examples/common/glimmerbox.glsl". (The directive is not
// written out here: the loader splices every include it finds, comments too.)
layout(std140) uniform GlimmerboxBlock {
    vec2 mouse;        // -1..1 across the window, y up; (0, 0) until the mouse moves
    float mouseClick;  // 1.0 in the frame after a button went down
    float mouseDown;   // 1.0 while a button is held
    vec2 resolution;   // window size in pixels
    int frame;         // frame number: there is no clock, animate from this
    int framerate;     // frames per second the frame number advances at
};

// Seconds since frame 0 at the set frame rate.
float seconds() { return float(frame) / float(framerate); }
