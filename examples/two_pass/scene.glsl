#version 150
// Pass 0 of a two-pass chain: draws rings into its own buffer (it is sampled by pass 1 as
// Buffer0, so it renders off-screen instead of into the window).
// Load the chain:  shader 0 examples/two_pass/scene.glsl
//                  shader 1 examples/two_pass/blur.glsl     then   render start
#include "examples/common/glimmerbox.glsl"

in vec3 in_Position;
out vec2 uv;

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    float r = distance(uv, vec2(0.5)) * 20.0 - seconds() * 4.0;
    gl_FragColor = vec4(vec3(step(0.5, fract(r))), 1.0);
}
