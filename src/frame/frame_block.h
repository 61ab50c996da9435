// GlimmerboxBlock: the per-frame values every shader may read.
#pragma once

#include <cstdint>

// std140 layout, 32 bytes, uploaded whole once per rendered frame.
struct GlimmerboxBlock {
    float mouse[2];      // clip coordinates, y up; (0, 0) until the mouse first moves
    float mouse_click;   // 1 when a button went down since the previous event step
    float mouse_down;    // 1 while a button is held
    float resolution[2]; // window width_f and height_f
    int32_t frame;       // the program's frame counter
    int32_t framerate;   // the framerate setting
};
static_assert(sizeof(GlimmerboxBlock) == 32);
