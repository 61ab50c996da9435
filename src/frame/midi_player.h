// MIDI playback: the notes of the song sounding at each rendered frame, handed to the shaders in
// the uniform block MidiBlock.
//
// Playback time follows the frame number, never the clock, so a captured video and the live view
// show the same notes at the same frame. The song does not loop. Pure logic without GL: the player
// fills the block's bytes and the frame uploads them.
//
// MidiBlock as a shader declares it (std140, 1028 bytes):
//   layout(std140) uniform MidiBlock {
//       vec4 notes[64]; // x key 0..127, y velocity 0..1, z instrument, w seconds since the start
//       int count;      // entries in use, 0 to 64
//   };
#pragma once

#include "base/dynarray.h"
#include "formats/midi.h"

#include <cstdint>

inline constexpr uint32_t MIDI_MAX_ACTIVE = 64;           // notes the block can hold
inline constexpr uint32_t MIDI_BLOCK_SIZE = 1028;         // bytes of MidiBlock
inline constexpr uint32_t MIDI_BLOCK_COUNT_OFFSET = 1024; // byte offset of the count

struct MidiPlayer {
    DynArray sounding;              // uint32 indices into the song's notes, in the order added
    uint32_t next_note;             // first note of the song not yet added; in list order
    uint8_t block[MIDI_BLOCK_SIZE]; // MidiBlock at the last frame played; zeros before
};

// An idle player: nothing sounding, at the first note, the block all zeros.
MidiPlayer midi_player_make();

// Frees `sounding`.
void midi_player_destroy(MidiPlayer* player);

// Back to the song's beginning (the `render` command with stop, and `update`). The frame number
// is the caller's to reset.
void midi_player_reset(MidiPlayer* player);

// Playback time of a rendered frame, in seconds: frame_time_seconds, the clock the song's
// spectrum and the soundtrack follow too, so notes and sound agree.
double midi_playback_time(int32_t frame, int32_t framerate, int32_t delay, bool capturing);

// Playback time of frame i during the start-frame catch-up: i / (framerate x max(1, delay)).
double midi_catch_up_time(int32_t frame, int32_t framerate, int32_t delay);

// Brings `sounding` to time t: first drops every note with t >= end (a note never closed thus
// lasts one update), then adds notes in list order while their start <= t and there is room.
void midi_player_update(MidiPlayer* player, const MidiSong* song, double t);

// Runs the update once for each frame 0 .. start_frame - 1 with midi_catch_up_time, so that
// playback starting at a later frame holds the notes already sounding. Nothing when start_frame
// is 0 or below, or the song is not playing.
void midi_player_catch_up(MidiPlayer* player, const MidiSong* song, int32_t start_frame,
                          int32_t framerate, int32_t delay);

// The 1028 bytes of MidiBlock at time t: one entry per sounding note, the count at byte 1024;
// entries past the count are zero.
void midi_block_compose(const MidiPlayer* player, const MidiSong* song, double t,
                        uint8_t block[MIDI_BLOCK_SIZE]);

// Per rendered frame, after the frame uniforms are uploaded and the frame number advanced, before
// any pass is drawn: when the song plays, updates to the frame's playback time, composes the
// block and returns true (its bytes are new, to be uploaded). `frame` is the number the frame
// uniforms carried (before the advance). False, and nothing done, when the song does not play.
bool midi_player_frame(MidiPlayer* player, const MidiSong* song, int32_t frame, int32_t framerate,
                       int32_t delay, bool capturing);
