#version 150
// Pass 1 of the chain: reads pass 0's output of this frame (Buffer0) and blurs it sideways;
// the further the mouse is to the right, the wider the blur. It samples no buffer of its own,
// so it draws straight into the window.
#include "examples/common/glimmerbox.glsl"

uniform sampler2D Buffer0;

in vec3 in_Position;
out vec2 uv;

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    float width = (mouse.x * 0.5 + 0.5) * 16.0 / resolution.x;
    vec3 sum = vec3(0.0);
    for (int i = -4; i <= 4; i++) sum += texture(Buffer0, uv + vec2(float(i) * width, 0.0)).rgb;
    gl_FragColor = vec4(sum / 9.0 * vec3(0.4, 0.8, 1.0), 1.0);
}
