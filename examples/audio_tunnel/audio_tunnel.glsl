#version 150
// An audio-reactive visual: the spectrum of whatever the computer plays, bent into a ring that
// pulses with the bass, while the previous frame (this pass's own Buffer0) is zoomed outwards and
// turned a little, so every beat leaves a trail that flies out of the screen.
// Load it:  shader 0 examples/audio_tunnel/audio_tunnel.glsl   then   render start
// and play some music. If audio capture cannot start, the block reads as zeros and only the
// quiet ring turns.
#include "examples/common/glimmerbox.glsl"

// 64 entries from the lowest sound (0) to the highest (63); x is the level on a log scale, about
// 1 to 2 when loud, and y, z and w are ever smoother versions of it across the entries.
layout(std140) uniform AudioBlock {
    vec4 spectrum[64];
};

uniform sampler2D Buffer0; // this pass's previous frame

in vec3 in_Position;
out vec2 uv;

// The smoothed level at a position 0..1 around the ring, mirrored so the ring closes smoothly.
float level_around(float around) {
    float position = abs(fract(around) * 2.0 - 1.0) * 47.0; // the lower three quarters
    int k = int(position);
    return mix(spectrum[k].z, spectrum[min(k + 1, 63)].z, fract(position));
}

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    float t = seconds();
    float aspect = resolution.x / resolution.y;
    vec2 q = (uv - 0.5) * vec2(aspect, 1.0);
    float bass = (spectrum[0].y + spectrum[1].y + spectrum[2].y) / 3.0;
    float treble = (spectrum[32].w + spectrum[40].w + spectrum[48].w) / 3.0;

    // The trail: last frame, sampled a little closer to the centre (so it grows) and turned.
    float turn = 0.004 + 0.01 * treble;
    vec2 back = mat2(cos(turn), sin(turn), -sin(turn), cos(turn)) * q * (0.975 - 0.015 * bass);
    vec3 trail = texture(Buffer0, back / vec2(aspect, 1.0) + 0.5).rgb;
    trail *= vec3(0.84, 0.87, 0.92) * (frame == 0 ? 0.0 : 1.0);

    // The ring: its radius follows the spectrum around it and swells with the bass.
    float angle = atan(q.y, q.x) / 6.2832 + 0.5;
    float level = level_around(angle + t * 0.03);
    float radius = 0.16 + 0.05 * bass + 0.06 * level;
    float d = abs(length(q) - radius);
    vec3 hue = 0.55 + 0.45 * cos(6.2832 * (angle + t * 0.05 + vec3(0.0, 0.33, 0.67)));
    vec3 ring = hue * (smoothstep(0.006, 0.0, d) + 0.35 * smoothstep(0.03, 0.0, d));
    // The centre glows with the bass.
    ring += vec3(1.0, 0.45, 0.25) * bass * 0.2 * smoothstep(radius, 0.0, length(q));

    gl_FragColor = vec4(max(trail, ring), 1.0);
}
