#version 150
// Pass 1 of the bloom chain: keeps what is brighter than 1 in pass 0's picture and blurs it
// sideways with a wide Gaussian (25 taps, 2.5 pixels apart).
#include "examples/common/glimmerbox.glsl"

uniform sampler2D Buffer0; // the scene of this frame

in vec3 in_Position;
out vec2 uv;

vec3 bright(vec2 at) {
    vec3 c = texture(Buffer0, at).rgb;
    return max(c - 1.0, 0.0);
}

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    vec2 step_size = vec2(2.5 / resolution.x, 0.0);
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int i = -12; i <= 12; i++) {
        float weight = exp(-float(i * i) / 50.0);
        sum += bright(uv + step_size * float(i)) * weight;
        total += weight;
    }
    gl_FragColor = vec4(sum / total, 1.0);
}
