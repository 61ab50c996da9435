#version 150
// Pass 2 of the reaction-diffusion chain: shows chemical B of pass 1's state as a lit relief.
#include "examples/common/glimmerbox.glsl"

uniform sampler2D Buffer1; // the state after this frame's two steps

in vec3 in_Position;
out vec2 uv;

float b_at(vec2 offset) {
    return texture(Buffer1, uv + offset / resolution).y;
}

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    float b = b_at(vec2(0.0));
    // The slope of B as a surface, lit from the top left.
    vec3 n = normalize(vec3(b_at(vec2(-1.0, 0.0)) - b_at(vec2(1.0, 0.0)),
                            b_at(vec2(0.0, -1.0)) - b_at(vec2(0.0, 1.0)), 0.08));
    float light = clamp(dot(n, normalize(vec3(-0.5, 0.6, 0.6))), 0.0, 1.0);
    float level = smoothstep(0.08, 0.35, b);
    vec3 ground = mix(vec3(0.02, 0.03, 0.08), vec3(0.05, 0.09, 0.2), uv.y);
    vec3 body = mix(vec3(0.95, 0.45, 0.15), vec3(1.0, 0.85, 0.4), smoothstep(0.2, 0.45, b));
    vec3 colour = mix(ground, body * (0.35 + 0.75 * light), level);
    colour += pow(light, 24.0) * level * 0.5;
    gl_FragColor = vec4(colour, 1.0);
}
