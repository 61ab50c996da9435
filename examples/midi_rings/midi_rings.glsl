#version 150
// The notes of a MIDI file as rings on a clock of pitches: a note's angle is its pitch class
// laid out by fifths (C at the top, G one step clockwise, and so on), its distance from the
// centre is its octave. Every note sends out three rings from there for as long as it sounds,
// brighter the harder it was struck, in its instrument's colour.
// Start Glimmerbox with a song (argument 1; argument 0 is any word, or noconsole):
//     scripts/run console examples/midi/song.mid
// then:
//     shader 0 examples/midi_rings/midi_rings.glsl
//     render start
#include "examples/common/glimmerbox.glsl"

// Up to 64 sounding notes: x the key (60 is middle C), y the velocity 0..1, z the instrument,
// w the seconds since the note began. Only the first noteCount entries are meaningful.
layout(std140) uniform MidiBlock {
    vec4 notes[64];
    int noteCount;
};

in vec3 in_Position;
out vec2 uv;

vec3 instrument_colour(float instrument) {
    return 0.55 + 0.45 * cos(6.2832 * (instrument * 0.3 + vec3(0.0, 0.33, 0.67)));
}

// Where a key sits on the clock.
vec2 key_position(float key) {
    float fifths = mod(mod(key, 12.0) * 7.0, 12.0); // C 0, G 1, D 2, ...
    float angle = 1.5708 - fifths / 12.0 * 6.2832;
    float octave = floor(key / 12.0) - 1.0; // middle C is octave 4
    float distance_out = 0.12 + 0.075 * clamp(octave - 1.0, 0.0, 6.0);
    return distance_out * vec2(cos(angle), sin(angle));
}

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    vec2 q = (uv - 0.5) * vec2(resolution.x / resolution.y, 1.0);
    // A dark ground with faint circles for the octaves and marks for the twelve pitch classes.
    vec3 colour = mix(vec3(0.02, 0.02, 0.05), vec3(0.0), length(q));
    float octave_circle = abs(fract((length(q) - 0.12) / 0.075 + 0.5) - 0.5) * 0.075;
    colour += vec3(0.02, 0.025, 0.04) * smoothstep(0.002, 0.0, octave_circle) * step(length(q), 0.58);
    for (int c = 0; c < 12; c++) {
        vec2 mark = key_position(60.0 + float(c));
        colour += vec3(0.08, 0.09, 0.13) * smoothstep(0.01, 0.0, length(q - mark));
    }
    for (int i = 0; i < noteCount; i++) {
        vec4 note = notes[i];
        vec2 centre = key_position(note.x);
        vec3 hue = instrument_colour(note.z);
        float from_centre = length(q - centre);
        for (int echo = 0; echo < 3; echo++) {
            float age = note.w - float(echo) * 0.18;
            if (age < 0.0) break;
            float edge = abs(from_centre - 0.015 - age * 0.3);
            float strength = (0.5 + 0.9 * note.y) * exp(-age * 1.5) / (1.0 + float(echo));
            colour += hue * strength * (smoothstep(0.005, 0.0, edge) + 0.25 * smoothstep(0.03, 0.0, edge));
        }
        colour += hue * (0.5 + note.y) * smoothstep(0.02, 0.0, length(q - centre)); // the source
    }
    gl_FragColor = vec4(colour, 1.0);
}
