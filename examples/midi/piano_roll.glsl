#version 150
// The notes of a MIDI file, as Glimmerbox hands them to shaders in MidiBlock: a keyboard along
// the bottom with the sounding keys lit, and above each sounding key a bar that rises for as long
// as the note is held.
// Start Glimmerbox with a MIDI file (argument 1; argument 0 is any word, or noconsole):
//     scripts/run console examples/midi/song.mid
// then load this shader and start rendering:
//     shader 0 examples/midi/piano_roll.glsl
//     render start
// Playback follows the frame number: frame f plays the song at (f + 1) / framerate seconds, so a
// captured video shows the notes exactly where the live view does. `render stop` rewinds the
// song. Without a MIDI file (or one with no end-of-track event) the block is not bound and reads
// as zeros: the keyboard stays dark.
//
// What is in the block: up to 64 notes sounding in this frame, in the order they began.
// Per note:
//   x  the key number, 0 to 127 (60 is middle C)
//   y  the note-on velocity, 0 to 1
//   z  the instrument: one per track and channel of the file, numbered from 0 in the order
//      they first play
//   w  seconds since the note began (0 in its first frame)
// Only the first noteCount entries are meaningful.

// std140 gives vec4 arrays a 16-byte stride: the 64 notes fill bytes 0 to 1023 and the count
// follows at byte 1024. The block's name must be MidiBlock; the member names are yours.
layout(std140) uniform MidiBlock {
    vec4 notes[64];
    int noteCount;
};

in vec3 in_Position; // the full-window quad, -1..1
out vec2 uv;         // 0..1 across the window

const float LOWEST_KEY = 21.0;   // the 88 keys of a piano: A0 ...
const float HIGHEST_KEY = 108.0; // ... to C8
const float KEYBOARD_TOP = 0.16; // the keyboard's share of the window's height
const float RISE = 0.25;         // bar growth in window heights per second held

// Each instrument its own colour, spread around the colour wheel.
vec3 instrument_colour(float instrument) {
    return 0.55 + 0.45 * cos(6.2832 * (instrument * 0.29 + vec3(0.0, 0.33, 0.67)));
}

// True for the five black keys of every octave (C# D# F# G# A#).
bool is_black(float key) {
    float k = mod(key, 12.0);
    return k == 1.0 || k == 3.0 || k == 6.0 || k == 8.0 || k == 10.0;
}

// Everything frag calls stands above vert: what lies between vert and frag is left out of the
// fragment stage. (Both stages come from this one text, and the fragment stage swaps every
// "in" and "out" followed by a blank, so names here never end with either.)
void vert() {
    uv = in_Position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_Position, 1.0);
}

void frag() {
    // Every semitone gets a column of the same width: a piano roll rather than a real keyboard.
    float keys = HIGHEST_KEY - LOWEST_KEY + 1.0;
    float key = LOWEST_KEY + floor(uv.x * keys);
    float across = fract(uv.x * keys); // 0..1 within the key's column
    bool black = is_black(key);

    // Look for this column's key among the sounding notes; the newest one wins.
    vec4 sounding = vec4(-1.0);
    for (int i = 0; i < noteCount; i++) {
        if (notes[i].x == key) sounding = notes[i];
    }
    bool lit = sounding.x >= 0.0;
    vec3 colour = lit ? instrument_colour(sounding.z) : vec3(0.0);

    vec3 result;
    if (uv.y < KEYBOARD_TOP) {
        // The keyboard: white and black keys with a thin gap between columns; a sounding key
        // glows in its instrument's colour, brighter the harder it was struck.
        vec3 idle = black ? vec3(0.08) : vec3(0.85);
        float gap = step(0.06, across) * step(across, 0.94);
        result = mix(idle, colour, lit ? 0.35 + 0.65 * sounding.y : 0.0) * gap;
    } else {
        // Above: a dark roll with faint lines at every C, and a bar over each sounding key that
        // grows with the seconds the note has been held and fades a little as it does.
        float height = KEYBOARD_TOP + sounding.w * RISE;
        result = black ? vec3(0.05, 0.05, 0.07) : vec3(0.08, 0.08, 0.1);
        if (mod(key, 12.0) == 0.0 && across < 0.08) result += vec3(0.08);
        if (lit && uv.y < height) {
            float fade = exp(-sounding.w * 0.6);
            result = mix(result, colour, 0.4 + 0.6 * fade);
        }
    }
    gl_FragColor = vec4(result, 1.0);
}
