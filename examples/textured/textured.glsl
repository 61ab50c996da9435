#version 150
// A pass with options: a PNG texture bound to the sampler "checker" and four numbers bound to
// the block "Params". Set them with (one line):
//   options 0 {checker:"examples/textured/checker.png",Params:[4.0,0.25,0.0,0.0]}
// Numbers with a decimal point arrive as floats; write padding yourself to match std140.
// Load it:  shader 0 examples/textured/textured.glsl   then the options line, then render start
#include "examples/common/glimmerbox.glsl"

uniform sampler2D checker;   // filtered linearly, repeats outside 0..1

layout(std140) uniform Params {
    float tiles;   // how many times the texture repeats across the window
    float speed;   // scroll speed in tiles per second
    vec2 unused;   // padding to a whole vec4
};

in vec3 in_Position;
out vec2 uv;

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    vec2 scroll = vec2(seconds() * speed, 0.0);
    gl_FragColor = texture(checker, uv * tiles + scroll);
}
