#version 150
// A single pass that animates from the frame number: moving colour bands.
// Load it:  shader 0 examples/animation/animation.glsl   then   render start
#include "examples/common/glimmerbox.glsl"

in vec3 in_Position;   // the full-window quad, -1..1
out vec2 uv;           // 0..1 across the window

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    float t = seconds();
    vec3 colour = 0.5 + 0.5 * cos(t + uv.xyx * 6.0 + vec3(0.0, 2.0, 4.0));
    gl_FragColor = vec4(colour, 1.0);
}
