#version 150
// The sound the computer is playing, as Glimmerbox hands it to shaders in AudioBlock.
// Load it:  shader 0 examples/audio/spectrum.glsl   then   render start
// and play something. Audio capture starts the first time a pass that declares AudioBlock is
// drawn; if it cannot start, the pass is drawn anyway and the block reads as zeros.
//
// What is in the block: 64 entries, one per cosine coefficient of the last 20 milliseconds of
// sound, from the lowest (entry 0, drawn at the left) to the highest (entry 63, at the right).
// Entry k covers about k * 25 Hz of the sound; averaging inside each entry dims the highest
// entries. Per entry:
//   x  the coefficient's loudness on a log scale, smoothed over time; 0 in silence, about 1 to 2
//      for loud music (higher entries are weighed up so a flat spectrum looks flat)
//   y  x averaged with its two neighbours
//   z  y averaged the same way
//   w  z averaged the same way (the smoothest curve)
// The values halve with every silent packet the audio system reports, and keep their last value
// while no audio arrives at all.

// std140 gives an array of vec4 a 16-byte stride: 64 entries fill the block's 1024 bytes exactly.
// The block's name must be AudioBlock; the member's name is yours.
layout(std140) uniform AudioBlock {
    vec4 spectrum[64];
};

in vec3 in_Position; // the full-window quad, -1..1
out vec2 uv;         // 0..1 across the window

const float HEIGHT_PER_UNIT = 0.5; // a value of 2 reaches the top of the window

// Entry k's four values at a horizontal position, linearly between neighbouring entries so the
// curves are smooth lines rather than steps.
vec4 curves_at(float x) {
    float position = clamp(x * 64.0 - 0.5, 0.0, 63.0);
    int k = int(position);
    int next = min(k + 1, 63);
    return mix(spectrum[k], spectrum[next], position - float(k)) * HEIGHT_PER_UNIT;
}

// 1 on a line at height `value`, fading out over 0.6% of the window's height. (Both stages are
// compiled from this one file, so helpers avoid fragment-only functions such as fwidth.)
float line(float value) {
    return 1.0 - smoothstep(0.0, 0.006, abs(uv.y - value));
}

// Everything frag calls stands above vert: what lies between vert and frag is left out of the
// fragment stage.
void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    // Bars: entry k fills column k up to its x value, with a thin gap between columns.
    int k = min(int(uv.x * 64.0), 63);
    float bar = spectrum[k].x * HEIGHT_PER_UNIT;
    float in_column = step(0.1, fract(uv.x * 64.0));
    float in_bar = step(uv.y, bar) * in_column;
    vec3 colour = mix(vec3(0.04, 0.04, 0.06), vec3(0.25, 0.55, 0.9), in_bar);

    // Curves: y, z and w, each smoother than the one before.
    vec4 curves = curves_at(uv.x);
    colour = mix(colour, vec3(1.0, 0.35, 0.2), line(curves.y));
    colour = mix(colour, vec3(0.3, 1.0, 0.3), line(curves.z));
    colour = mix(colour, vec3(1.0, 1.0, 1.0), line(curves.w));
    gl_FragColor = vec4(colour, 1.0);
}
