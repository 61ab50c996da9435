#version 150
// Pass 1 of the reaction-diffusion chain: one more step, from pass 0's state of this frame.
#define SOURCE Buffer0
#include "examples/reaction_diffusion/step.glsl"
