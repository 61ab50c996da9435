#version 150
// A music video from one song: its sound (AudioBlock, from the song file given with `audio` or
// --audio) and its notes (MidiBlock, from the same song's MIDI file, argument 1) drive one picture.
// The spectrum is a ring whose radius swells with the bass; each sounding note is a spark on a
// clock of pitches (by fifths, C at the top), fading as the note goes on, in its instrument's
// colour. Made for examples/music_video/song.wav, which make_song.py renders from
// examples/midi/song.mid:
//     glimmerbox --headless --audio examples/music_video/song.wav word examples/midi/song.mid
//     shader 0 examples/music_video/music_video.glsl
//     capture 590
#include "examples/common/glimmerbox.glsl"

layout(std140) uniform AudioBlock {
    vec4 spectrum[64]; // x: entry k's loudness (about 25 k Hz), y z w: ever smoother
};

layout(std140) uniform MidiBlock {
    vec4 notes[64]; // x key, y velocity, z instrument, w seconds since the note began
    int noteCount;
};

in vec3 in_Position;
out vec2 uv;

vec3 instrument_colour(float instrument) {
    return 0.55 + 0.45 * cos(6.2832 * (instrument * 0.3 + vec3(0.0, 0.33, 0.67)));
}

vec2 key_position(float key) {
    float fifths = mod(mod(key, 12.0) * 7.0, 12.0);
    float angle = 1.5708 - fifths / 12.0 * 6.2832;
    float octave = clamp(floor(key / 12.0) - 3.0, 0.0, 4.0);
    return (0.16 + 0.06 * octave) * vec2(cos(angle), sin(angle));
}

// The smooth spectrum between entries, for a position 0..1 along it.
float spectrum_at(float position) {
    float k = clamp(position, 0.0, 1.0) * 47.0; // the upper entries hold little of this song
    int i = int(floor(k));
    return mix(spectrum[i].z, spectrum[min(i + 1, 63)].z, fract(k));
}

void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    vec2 q = (uv - 0.5) * vec2(resolution.x / resolution.y, 1.0);
    float bass = (spectrum[1].w + spectrum[2].w + spectrum[3].w) / 3.0;
    float radius = length(q);
    float angle = atan(q.x, q.y) / 6.2832 + 0.5; // 0..1 clockwise from the bottom

    vec3 colour = vec3(0.015, 0.012, 0.03) + vec3(0.10, 0.03, 0.12) * bass * (1.0 - radius);

    // The ring: mirrored left and right so that the low entries meet at the top.
    float position = abs(angle * 2.0 - 1.0);
    float level = spectrum_at(1.0 - position);
    float ring = 0.36 + 0.05 * bass;
    float outer = ring + 0.25 * level;
    float band = smoothstep(ring - 0.004, ring, radius) * smoothstep(outer + 0.004, outer, radius);
    vec3 hue = 0.5 + 0.5 * cos(6.2832 * (position * 0.8 + float(frame) / float(framerate) * 0.05 +
                                         vec3(0.0, 0.33, 0.67)));
    colour += hue * band * (0.4 + level);
    colour += hue * 0.02 / (abs(radius - outer) + 0.02) * level * 0.6;

    // The notes: a spark for each, with a halo that fades as the note goes on.
    for (int i = 0; i < noteCount; i++) {
        vec4 note = notes[i];
        vec2 at = key_position(note.x);
        float fade = exp(-note.w * 2.5);
        float d = length(q - at);
        colour += instrument_colour(note.z) * note.y *
                  (0.0012 / (d * d + 0.0004) * (0.3 + fade) +
                   0.5 * fade * smoothstep(0.015, 0.0, abs(d - 0.02 - note.w * 0.15)));
    }
    colour = colour / (1.0 + colour); // soft highlights
    gl_FragColor = vec4(pow(colour, vec3(0.8)), 1.0);
}
