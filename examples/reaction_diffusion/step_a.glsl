#version 150
// Pass 0 of the reaction-diffusion chain: one step from pass 1's state of the previous frame.
// Load the chain (three passes; two simulation steps per frame):
//     shader 0 examples/reaction_diffusion/step_a.glsl
//     shader 1 examples/reaction_diffusion/step_b.glsl
//     shader 2 examples/reaction_diffusion/show.glsl
//     framerate 120
//     render start
// `render stop` then `render start` seeds it again.
#define SOURCE Buffer1
#include "examples/reaction_diffusion/step.glsl"
