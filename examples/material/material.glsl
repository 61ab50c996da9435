#version 150
// A pass whose inputs come from a material file: its "textures" member binds samplers by name
// and its "data" member becomes the block MaterialBlock.
// Load it:  shader 0 examples/material/material.glsl
//           material 0 examples/material/brass.json      then   render start
#include "examples/common/glimmerbox.glsl"

uniform sampler2D albedo;

layout(std140) uniform MaterialBlock {
    vec4 tint;       // multiplies the texture
    float shine;     // width of the moving highlight
    float stripes;   // texture repeats across the window
};

in vec3 in_Position;
out vec2 uv;

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    vec4 base = texture(albedo, uv * stripes) * tint;
    float sweep = fract(seconds() * 0.25);
    float highlight = exp(-pow((uv.x + uv.y * 0.5 - sweep * 1.5) / shine, 2.0));
    gl_FragColor = vec4(base.rgb + highlight, 1.0);
}
