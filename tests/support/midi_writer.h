// Builds Standard MIDI Files byte by byte for the tests and benchmarks: header and track chunks,
// delta times, explicit or running status, meta and sysex events, and deliberately broken forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A variable-length quantity: seven bits a byte, most significant first.
std::string midi_quantity(uint32_t value);

// The events of one track. Every call writes the delta time and the event; channel events write
// their status byte unless `running` is set, when the previous status stays in force.
struct MidiTrackWriter {
    std::string bytes; // the track's events so far

    MidiTrackWriter& note_on(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity,
                             bool running = false);
    MidiTrackWriter& note_off(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity = 64,
                              bool running = false);
    // Any channel event: status, then the data bytes given.
    MidiTrackWriter& channel_event(uint32_t delta, uint8_t status, const std::string& data,
                                   bool running = false);
    MidiTrackWriter& tempo(uint32_t delta, uint32_t microseconds_per_quarter);
    MidiTrackWriter& time_signature(uint32_t delta, uint8_t numerator, uint8_t denominator_power);
    MidiTrackWriter& meta(uint32_t delta, uint8_t type, const std::string& data);
    MidiTrackWriter& sysex(uint32_t delta, uint8_t status, const std::string& data);
    MidiTrackWriter& end_of_track(uint32_t delta = 0);
    // Appends bytes as they are (for malformed events).
    MidiTrackWriter& raw(const std::string& data);
};

// The 14-byte header chunk.
std::string midi_header_chunk(uint16_t format, uint16_t tracks, uint16_t division);

// A track chunk around the events; its length field is the events' size unless `length` is
// given.
std::string midi_track_chunk(const std::string& events);
std::string midi_track_chunk(const std::string& events, uint32_t length);

// A whole file: the header (with the number of tracks given) and one chunk per track.
std::string midi_file(uint16_t format, uint16_t division,
                      const std::vector<MidiTrackWriter>& tracks);

// A generated song for timing and load tests: `track_count` tracks (the first a conductor track
// with tempo changes and a time signature), about `note_count` notes in all, with running status,
// note-offs written as note-ons of velocity 0 in half of the tracks, controller events and
// overlapping notes. The same seed gives the same file.
std::string midi_generated_song(uint32_t note_count, uint32_t track_count, uint32_t seed,
                                uint16_t division = 480);
