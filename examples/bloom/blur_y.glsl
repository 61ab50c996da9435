#version 150
// Pass 2 of the bloom chain: blurs pass 1's sideways blur upwards and downwards, so the glow
// spreads evenly in every direction.
#include "examples/common/glimmerbox.glsl"

uniform sampler2D Buffer1; // the bright parts, blurred sideways

in vec3 in_Position;
out vec2 uv;

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    vec2 step_size = vec2(0.0, 2.5 / resolution.y);
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int i = -12; i <= 12; i++) {
        float weight = exp(-float(i * i) / 50.0);
        sum += texture(Buffer1, uv + step_size * float(i)).rgb * weight;
        total += weight;
    }
    gl_FragColor = vec4(sum / total, 1.0);
}
