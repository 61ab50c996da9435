#version 150
// Pass 0 of the bloom chain: a neon scene drawn with colours brighter than the screen can show
// (values above 1 are kept: pass buffers hold floating point). Passes 1 and 2 blur what is
// brighter than 1, and pass 3 adds that glow back and maps the result to the screen.
// Load the chain:
//     shader 0 examples/bloom/scene.glsl
//     shader 1 examples/bloom/bright_blur_x.glsl
//     shader 2 examples/bloom/blur_y.glsl
//     shader 3 examples/bloom/composite.glsl
//     render start
#include "examples/common/glimmerbox.glsl"

in vec3 in_Position;
out vec2 p; // -1..1 vertically, wider across

// Brightness of a line of the given width at distance d, with a hot core.
float neon(float d, float width) {
    return smoothstep(width, 0.0, abs(d)) + 0.4 * smoothstep(width * 3.0, 0.0, abs(d));
}

float segment(vec2 q, vec2 a, vec2 b) {
    vec2 ab = b - a;
    float h = clamp(dot(q - a, ab) / dot(ab, ab), 0.0, 1.0);
    return length(q - a - ab * h);
}

void vert() {
    p = in_Position.xy;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    float t = seconds();
    vec2 q = p * vec2(resolution.x / resolution.y, 1.0);
    vec3 colour = vec3(0.015, 0.01, 0.03) + 0.03 * vec3(0.2, 0.1, 0.4) * (1.0 - length(q) * 0.5);

    // A horizon grid receding below the middle.
    if (q.y < -0.1) {
        float depth = 0.35 / (-q.y);
        vec2 ground = vec2(q.x * depth, depth + t * 1.5);
        vec2 cell = abs(fract(ground) - 0.5);
        float line = min(cell.x, cell.y) / depth;
        colour += vec3(0.9, 0.15, 0.8) * 2.2 * smoothstep(0.03, 0.0, line) * exp(-depth * 0.18);
    }
    // A sun behind the horizon, cut by bands.
    float sun = length(q - vec2(0.0, 0.22)) - 0.45;
    float bands = step(0.5, fract((q.y + t * 0.05) * 14.0)) + step(0.3, q.y);
    if (sun < 0.0 && q.y > -0.1 && bands > 0.5)
        colour = mix(vec3(3.0, 0.9, 0.25), vec3(3.2, 2.4, 0.5), clamp(q.y * 1.4 + 0.2, 0.0, 1.0));
    // Three rings turning in front of it.
    for (int i = 0; i < 3; i++) {
        float fi = float(i);
        float angle = t * (0.6 + 0.25 * fi) + fi * 2.1;
        vec2 centre = vec2(0.95 * cos(angle * 0.7 + fi), 0.35 + 0.25 * sin(angle));
        float ring = length(q - centre) - (0.14 + 0.03 * fi);
        vec3 hue = 0.5 + 0.5 * cos(6.2832 * (fi * 0.33 + vec3(0.0, 0.33, 0.67)));
        colour += hue * 3.0 * neon(ring, 0.012);
    }
    // A zigzag of light crossing the sky.
    float zig = 1e3;
    for (int i = 0; i < 6; i++) {
        float x0 = -1.5 + float(i) * 0.5;
        vec2 a = vec2(x0, 0.78 + 0.08 * sin(t * 2.0 + float(i)));
        vec2 b = vec2(x0 + 0.5, 0.78 + 0.08 * sin(t * 2.0 + float(i) + 1.0));
        zig = min(zig, segment(q, a, b));
    }
    colour += vec3(0.2, 1.0, 2.6) * neon(zig, 0.008);
    gl_FragColor = vec4(colour, 1.0);
}
