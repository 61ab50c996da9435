// The MIDI file reader: a Standard MIDI File turned into one list of timed notes.
//
// The song is read once at start-up. Only note-on and note-off events become notes; tempo events
// time them; every other event is skipped with a diagnostic line. Timing follows the Standard
// MIDI File rules: 500,000 microseconds per quarter note until the first tempo event, one tempo
// map by tick position for all tracks (each track its own in a format 2 file), time signatures
// that do not change timing, SMPTE divisions as frames per second times ticks per frame, and a
// note-on of velocity 0 that ends a note like a note-off.
//
// Malformed data never makes the reader look past the end of the buffer: a truncated chunk or
// event, an over-long variable-length quantity, a tempo event longer than 4 bytes end the
// track's reading with what was read; a missing header or a division of 0 ends the file's.
#pragma once

#include "base/dynarray.h"

#include <cstdint>
#include <type_traits>

struct MidiNote {
    double start;     // seconds from the song's start, at the note-on
    double end;       // seconds, at the matching note-off; -1 while no note-off has been seen
    float key;        // key number of the event, 0 to 127
    float velocity;   // note-on velocity / 127, 0 to 1
    float instrument; // position of the note's track and channel in the instrument list
};
static_assert(std::is_trivially_copyable_v<MidiNote>);

struct MidiSong {
    DynArray notes; // MidiNote, sorted by start (single precision, ties in track order); owned
    float runtime;  // seconds: the latest end-of-track event; -1 when none was read
};

// A song that is not playing: no notes, runtime -1.
MidiSong midi_song_none();

// A song plays when it had an end-of-track event (runtime above -0.5).
bool midi_song_playing(const MidiSong* song);

// Frees the notes; the song becomes midi_song_none().
void midi_song_destroy(MidiSong* song);

// The fixed-length options from the command line: argument 2, an unsigned integer whose base
// comes from its prefix (0 when absent), and argument 3, a float (1.0 when absent). Arguments are
// counted as start-up counts them, from 0 ("noconsole").
void midi_options_from_arguments(int32_t argument_count, char** arguments,
                                 uint32_t* fixed_length_mask, float* fixed_length);

// Reads a MIDI file held in memory into `song` (which it overwrites), printing the diagnostics
// and the summary line with `path_for_messages`. Bit i of `fixed_length_mask` (instruments 0 to
// 31) gives every closed note of instrument i the length `fixed_length` seconds. Reads whatever
// the data holds; never fails.
void midi_read_data(const uint8_t* data, uint64_t size, const char* path_for_messages,
                    uint32_t fixed_length_mask, float fixed_length, MidiSong* song);

// Loads the file at `path` and reads it as midi_read_data does. Returns false, printing nothing
// and leaving `song` as midi_song_none(), when the file cannot be opened.
bool midi_read(const char* path, uint32_t fixed_length_mask, float fixed_length, MidiSong* song);
