#include "formats/midi.h"

#include "base/print.h"
#include "formats/file_stream.h"

#include <algorithm>
#include <cstdlib>

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

static constexpr uint32_t MIDI_NONE = UINT32_MAX;
static constexpr double MIDI_DEFAULT_TEMPO = 500000.0; // microseconds per quarter note
// Open-note queues per track: one per channel and key byte (a malformed key may exceed 127).
static constexpr uint32_t MIDI_QUEUE_SLOTS = 16 * 256;

// A read position inside the file's data that never passes `end`.
struct MidiCursor {
    const uint8_t* data; // the whole file; borrowed
    uint64_t position;   // next byte to read
    uint64_t end;        // first byte not to read (end of the track or of the data)
};

// One event as the track holds it.
struct MidiEvent {
    uint32_t delta;         // ticks since the track's previous event
    uint8_t status;         // the status byte in force (explicit or running)
    uint8_t meta_type;      // meta events only
    uint8_t data[2];        // channel events: the data bytes read (one or two)
    const uint8_t* payload; // meta and sysex events: their data; borrowed from the file
    uint32_t length;        // meta and sysex events: bytes of payload
};

struct MidiTrackReader {
    MidiCursor cursor;      // within the track's events
    uint8_t running_status; // last status byte of this track; 0 before the first
    uint64_t tick;          // absolute tick of the last event read
};

// A tempo event found by the first pass.
struct MidiTempoEvent {
    uint64_t tick;  // absolute tick in its track
    uint32_t track; // track index
    uint32_t tempo; // microseconds per quarter note
};
static_assert(std::is_trivially_copyable_v<MidiTempoEvent>);

// From `tick` on (until the next segment) each tick lasts `seconds_per_tick`.
struct MidiTempoSegment {
    uint64_t tick;           // first tick of the segment
    double seconds;          // time of that tick
    double seconds_per_tick; // length of one tick within the segment
};
static_assert(std::is_trivially_copyable_v<MidiTempoSegment>);

// Where the notes of one track lie in the reading's note list.
struct MidiTrackNotes {
    uint32_t first; // index of the track's first note
    uint32_t count; // notes of the track
};
static_assert(std::is_trivially_copyable_v<MidiTrackNotes>);

// What the header chunk gave: the file's format and its clock.
struct MidiTiming {
    bool have_header;              // a usable header chunk has been read
    uint16_t format;               // 0, 1 or 2 in a standard file; from the first header
    uint16_t division;             // raw division field of the first header
    bool smpte;                    // division counts frames: seconds per tick are fixed
    double smpte_seconds_per_tick; // when smpte
};

// State of the second pass, kept across the whole file.
struct MidiReading {
    uint32_t fixed_length_mask;             // bit i: instrument i gets fixed-length notes
    double fixed_length;                    // seconds
    MidiTiming timing;                      // from the header
    DynArray tempo_events;                  // MidiTempoEvent, sorted for building the map
    uint32_t tempo_next;                    // format 2: first tempo event of the track being read
    DynArray segments;                      // MidiTempoSegment: the tempo map in force
    DynArray notes;                         // MidiNote of all tracks, track after track
    DynArray next_open;                     // uint32 per note: next open note of the same queue
    DynArray tracks;                        // MidiTrackNotes of the tracks that made notes
    DynArray touched;                       // uint32: queue slots used by the current track
    uint32_t track_index;                   // track chunks read so far
    uint32_t instrument_count;              // size of the instrument list
    float runtime;                          // latest end-of-track time; -1 while none
    uint32_t queue_head[MIDI_QUEUE_SLOTS];  // oldest open note per channel and key, or none
    uint32_t queue_tail[MIDI_QUEUE_SLOTS];  // newest open note per channel and key, or none
    uint8_t queue_listed[MIDI_QUEUE_SLOTS]; // slot is in `touched`
};

// ---------------------------------------------------------------------------------------------
// Byte reading (big-endian by shifts: right on every host)
// ---------------------------------------------------------------------------------------------

static uint32_t midi_be16(const uint8_t* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}

static uint32_t midi_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

static bool midi_read_byte(MidiCursor* cursor, uint8_t* value) {
    if (cursor->position >= cursor->end) return false;
    *value = cursor->data[cursor->position++];
    return true;
}

// A variable-length quantity: seven bits a byte, most significant first. A standard file uses at
// most four bytes; a longer one is malformed and refused.
static bool midi_read_quantity(MidiCursor* cursor, uint32_t* value) {
    uint32_t result = 0;
    for (int i = 0; i < 4; i++) {
        uint8_t byte;
        if (!midi_read_byte(cursor, &byte)) return false;
        result = (result << 7) | (byte & 0x7Fu);
        if (!(byte & 0x80u)) {
            *value = result;
            return true;
        }
    }
    return false;
}

// Takes `length` bytes of payload, when the track holds them.
static bool midi_read_payload(MidiCursor* cursor, uint32_t length, const uint8_t** payload) {
    if (cursor->end - cursor->position < length) return false;
    *payload = cursor->data + cursor->position;
    cursor->position += length;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------------------

// Data bytes that follow a channel status of this kind.
static uint32_t midi_channel_data_bytes(uint8_t kind) {
    return kind == 0xC || kind == 0xD ? 1 : 2;
}

// Reads the next event of the track. False when the track has no more complete event: its end,
// or data that is truncated or malformed (both passes stop at the same place).
static bool midi_next_event(MidiTrackReader* reader, MidiEvent* event) {
    MidiCursor* cursor = &reader->cursor;
    if (cursor->position >= cursor->end) return false;
    if (!midi_read_quantity(cursor, &event->delta)) return false;
    if (cursor->position >= cursor->end) return false;
    uint8_t first = cursor->data[cursor->position];
    if (first & 0x80u) {
        reader->running_status = first;
        cursor->position++;
    }
    event->status = reader->running_status;
    reader->tick += event->delta;

    if (event->status == 0xFF) {
        if (!midi_read_byte(cursor, &event->meta_type)) return false;
        if (!midi_read_quantity(cursor, &event->length)) return false;
        if (!midi_read_payload(cursor, event->length, &event->payload)) return false;
        // A tempo wider than 32 bits cannot be a tempo; the track is not to be trusted.
        if (event->meta_type == 0x51 && event->length > 4) return false;
        return true;
    }
    if (event->status == 0xF0 || event->status == 0xF7) {
        if (!midi_read_quantity(cursor, &event->length)) return false;
        return midi_read_payload(cursor, event->length, &event->payload);
    }
    uint32_t count = midi_channel_data_bytes(event->status >> 4);
    for (uint32_t i = 0; i < count; i++) {
        if (!midi_read_byte(cursor, &event->data[i])) return false;
    }
    return true;
}

static uint32_t midi_tempo_value(const MidiEvent* event) {
    uint32_t tempo = 0;
    for (uint32_t i = 0; i < event->length; i++)
        tempo = (tempo << 8) | event->payload[i];
    return tempo;
}

// ---------------------------------------------------------------------------------------------
// Chunks
// ---------------------------------------------------------------------------------------------

struct MidiChunk {
    bool header;    // a header chunk (third byte 'h')
    uint64_t start; // header: the chunk's first byte; track: its first event byte
    uint64_t end;   // track: end of its events, clipped to the data
};

// The chunk at `*position`, which then moves to the next chunk. False at the end of the data or
// when what is left cannot hold a chunk.
static bool midi_next_chunk(const uint8_t* data, uint64_t size, uint64_t* position,
                            MidiChunk* chunk) {
    uint64_t p = *position;
    if (size - p < 8) return false;
    if (data[p + 2] == 'h') {
        if (size - p < 14) return false;
        // The header's own length field is not used: it always spans 14 bytes.
        chunk->header = true;
        chunk->start = p;
        *position = p + 14;
        return true;
    }
    uint64_t length = midi_be32(data + p + 4);
    chunk->header = false;
    chunk->start = p + 8;
    chunk->end = std::min(size, chunk->start + length);
    *position = chunk->end;
    return true;
}

// Takes the header's fields into `timing` (the first header wins). False when its division gives
// no usable tick length, which ends the file's reading.
static bool midi_take_header(const uint8_t* header, MidiTiming* timing) {
    uint32_t division = midi_be16(header + 12);
    bool smpte = division & 0x8000u;
    // SMPTE: the high byte is minus the frames per second, the low byte the ticks per frame.
    double frames_per_second = -static_cast<double>(static_cast<int8_t>(division >> 8));
    if (frames_per_second == 29.0) frames_per_second = 30000.0 / 1001.0; // 30 drop-frame
    uint32_t ticks_per_frame = division & 0xFFu;
    if (division == 0 || (smpte && ticks_per_frame == 0)) return false;
    if (timing->have_header) return true;
    timing->have_header = true;
    timing->format = static_cast<uint16_t>(midi_be16(header + 8));
    timing->division = static_cast<uint16_t>(division);
    timing->smpte = smpte;
    if (smpte) timing->smpte_seconds_per_tick = 1.0 / (frames_per_second * ticks_per_frame);
    return true;
}

// ---------------------------------------------------------------------------------------------
// First pass: the tempo map
// ---------------------------------------------------------------------------------------------

// Collects every tempo event with its tick, reading exactly what the second pass will read.
static void midi_collect_tempo(const uint8_t* data, uint64_t size, MidiReading* reading) {
    MidiTiming timing{};
    uint64_t position = 0;
    uint32_t track = 0;
    MidiChunk chunk;
    while (midi_next_chunk(data, size, &position, &chunk)) {
        if (chunk.header) {
            if (!midi_take_header(data + chunk.start, &timing)) return;
            continue;
        }
        if (!timing.have_header) return;
        MidiTrackReader reader{{data, chunk.start, chunk.end}, 0, 0};
        MidiEvent event;
        while (midi_next_event(&reader, &event)) {
            if (event.status == 0xFF && event.meta_type == 0x51) {
                MidiTempoEvent tempo{reader.tick, track, midi_tempo_value(&event)};
                dynarray_append(&reading->tempo_events, &tempo, 1);
            }
        }
        track++;
    }
}

// Orders the tempo events by tick (by track first in a format 2 file, whose tracks keep their
// own tempo); events at the same tick keep file order, so the last one read governs.
static void midi_sort_tempo(MidiReading* reading) {
    if (reading->tempo_events.count == 0) return;
    MidiTempoEvent* first = dynarray_at<MidiTempoEvent>(&reading->tempo_events, 0);
    MidiTempoEvent* last = first + reading->tempo_events.count;
    if (reading->timing.format == 2) {
        std::stable_sort(first, last, [](const MidiTempoEvent& a, const MidiTempoEvent& b) {
            return a.track != b.track ? a.track < b.track : a.tick < b.tick;
        });
    } else {
        std::stable_sort(first, last, [](const MidiTempoEvent& a, const MidiTempoEvent& b) {
            return a.tick < b.tick;
        });
    }
}

// Builds the tempo map from `count` sorted tempo events starting at `first`.
static void midi_build_segments(MidiReading* reading, uint32_t first, uint32_t count) {
    const MidiTiming* timing = &reading->timing;
    reading->segments.count = 0;
    double per_quarter = static_cast<double>(timing->division) * 1000000.0;
    MidiTempoSegment segment{0, 0.0, MIDI_DEFAULT_TEMPO / per_quarter};
    if (timing->smpte) segment.seconds_per_tick = timing->smpte_seconds_per_tick;
    dynarray_append(&reading->segments, &segment, 1);
    if (timing->smpte) return; // frames, not quarter notes: tempo does not apply
    for (uint32_t i = 0; i < count; i++) {
        const MidiTempoEvent* tempo =
            dynarray_at<MidiTempoEvent>(&reading->tempo_events, first + i);
        const MidiTempoSegment* previous =
            dynarray_at<MidiTempoSegment>(&reading->segments, reading->segments.count - 1);
        MidiTempoSegment next{tempo->tick,
                              previous->seconds +
                                  static_cast<double>(tempo->tick - previous->tick) *
                                      previous->seconds_per_tick,
                              static_cast<double>(tempo->tempo) / per_quarter};
        dynarray_append(&reading->segments, &next, 1);
    }
}

// Format 2: the tempo map of the track about to be read, from its own tempo events.
static void midi_build_track_segments(MidiReading* reading) {
    uint32_t first = reading->tempo_next;
    uint32_t end = first;
    while (end < reading->tempo_events.count &&
           dynarray_at<MidiTempoEvent>(&reading->tempo_events, end)->track == reading->track_index)
        end++;
    reading->tempo_next = end;
    midi_build_segments(reading, first, end - first);
}

// Seconds at `tick`; `segment` is the caller's cursor into the map, which only moves forward as
// the ticks of a track do.
static double midi_tick_seconds(const MidiReading* reading, uint32_t* segment, uint64_t tick) {
    const DynArray* segments = &reading->segments;
    while (*segment + 1 < segments->count &&
           dynarray_at<MidiTempoSegment>(segments, *segment + 1)->tick <= tick)
        (*segment)++;
    const MidiTempoSegment* s = dynarray_at<MidiTempoSegment>(segments, *segment);
    return s->seconds + static_cast<double>(tick - s->tick) * s->seconds_per_tick;
}

// ---------------------------------------------------------------------------------------------
// Second pass: notes and messages
// ---------------------------------------------------------------------------------------------

static void midi_note_open(MidiReading* reading, uint32_t slot, const MidiNote* note) {
    uint32_t index = dynarray_append(&reading->notes, note, 1);
    uint32_t none = MIDI_NONE;
    dynarray_append(&reading->next_open, &none, 1);
    if (reading->queue_head[slot] == MIDI_NONE) {
        reading->queue_head[slot] = index;
    } else {
        *dynarray_at<uint32_t>(&reading->next_open, reading->queue_tail[slot]) = index;
    }
    reading->queue_tail[slot] = index;
    if (!reading->queue_listed[slot]) {
        reading->queue_listed[slot] = 1;
        dynarray_append(&reading->touched, &slot, 1);
    }
}

// Ends the oldest open note of the queue (same track, channel and key); nothing when none is open.
static void midi_note_close(MidiReading* reading, uint32_t slot, uint32_t instrument, double time) {
    uint32_t index = reading->queue_head[slot];
    if (index == MIDI_NONE) return;
    uint32_t next = *dynarray_at<uint32_t>(&reading->next_open, index);
    reading->queue_head[slot] = next;
    if (next == MIDI_NONE) reading->queue_tail[slot] = MIDI_NONE;
    MidiNote* note = dynarray_at<MidiNote>(&reading->notes, index);
    bool fixed = instrument < 32 && (reading->fixed_length_mask >> instrument) & 1u;
    note->end = fixed ? note->start + reading->fixed_length : time;
}

// Empties the open-note queues the track used, so the next track starts with none open.
static void midi_queues_reset(MidiReading* reading) {
    for (uint32_t i = 0; i < reading->touched.count; i++) {
        uint32_t slot = *dynarray_at<uint32_t>(&reading->touched, i);
        reading->queue_head[slot] = MIDI_NONE;
        reading->queue_tail[slot] = MIDI_NONE;
        reading->queue_listed[slot] = 0;
    }
    reading->touched.count = 0;
}

static void midi_meta_event(MidiReading* reading, const MidiEvent* event, double time) {
    switch (event->meta_type) {
    case 0x51: // tempo: already in the tempo map
    case 0x58: // time signature: does not change timing
        break;
    case 0x2F:
        reading->runtime = std::max(reading->runtime, static_cast<float>(time));
        break;
    case 0x03:
        print_message("Midi Instrument %d = %.*s\n", static_cast<int>(reading->instrument_count),
                      static_cast<int>(event->length),
                      reinterpret_cast<const char*>(event->payload));
        break;
    default:
        print_message("Midi unsupported meta event %d - %d,", static_cast<int>(event->delta),
                      event->meta_type);
        break;
    }
}

static void midi_channel_event(MidiReading* reading, const MidiEvent* event, double time,
                               int32_t channel_instrument[16]) {
    uint8_t kind = event->status >> 4;
    uint8_t channel = event->status & 0x0F;
    if (kind != 8 && kind != 9) {
        print_message("Midi unsupported event %d - %d - %d,", static_cast<int>(event->delta), kind,
                      channel);
        return;
    }
    if (channel_instrument[channel] < 0)
        channel_instrument[channel] = static_cast<int32_t>(reading->instrument_count++);
    uint32_t instrument = static_cast<uint32_t>(channel_instrument[channel]);
    uint8_t key = event->data[0];
    uint8_t velocity = event->data[1];
    uint32_t slot = channel * 256u + key;
    if (kind == 9 && velocity != 0) {
        MidiNote note{time, -1.0, static_cast<float>(key), velocity / 127.0f,
                      static_cast<float>(instrument)};
        midi_note_open(reading, slot, &note);
    } else {
        midi_note_close(reading, slot, instrument, time);
    }
}

static void midi_read_track(MidiReading* reading, const uint8_t* data, const MidiChunk* chunk) {
    if (reading->timing.format == 2) midi_build_track_segments(reading);
    uint32_t first_note = reading->notes.count;
    int32_t channel_instrument[16]; // instrument index of each channel of this track, or -1
    for (int32_t& instrument : channel_instrument)
        instrument = -1;
    MidiTrackReader reader{{data, chunk->start, chunk->end}, 0, 0};
    uint32_t segment = 0;
    MidiEvent event;
    while (midi_next_event(&reader, &event)) {
        double time = midi_tick_seconds(reading, &segment, reader.tick);
        if (event.status == 0xFF) {
            midi_meta_event(reading, &event, time);
        } else if (event.status == 0xF0 || event.status == 0xF7) {
            print_message("Midi unsupported sysex event %d - %d,", event.status,
                          static_cast<int>(event.length));
        } else {
            midi_channel_event(reading, &event, time, channel_instrument);
        }
    }
    midi_queues_reset(reading);
    if (reading->notes.count > first_note) {
        MidiTrackNotes track{first_note, reading->notes.count - first_note};
        dynarray_append(&reading->tracks, &track, 1);
    }
    reading->track_index++;
}

// Prints the header line; false when the file's reading ends here.
static bool midi_read_header(MidiReading* reading, const uint8_t* header) {
    uint32_t division = midi_be16(header + 12);
    if (division & 0x8000u) print_message("Error Midi SMPTE time division not supported.\n");
    print_message("Midi header chunk, format: %d, tracks: %d, division: %d\n",
                  static_cast<int>(midi_be16(header + 8)), static_cast<int>(midi_be16(header + 10)),
                  static_cast<int>(division));
    bool first = !reading->timing.have_header;
    if (!midi_take_header(header, &reading->timing)) return false;
    if (!first) return true;
    // The format is known now: order the tempo events and, unless every track keeps its own
    // tempo, build the one map all tracks share.
    midi_sort_tempo(reading);
    if (reading->timing.format != 2) midi_build_segments(reading, 0, reading->tempo_events.count);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Merge
// ---------------------------------------------------------------------------------------------

// The next unmerged note of one track.
struct MidiMergeHead {
    float start;    // that note's start, single precision
    uint32_t order; // the track's position among the kept tracks: earlier wins a tie
    uint32_t next;  // index of the note in the reading's list
    uint32_t end;   // one past the track's last note
};

// Heap order: the top is the smallest start, then the earliest track.
static bool midi_merge_later(const MidiMergeHead& a, const MidiMergeHead& b) {
    return a.start != b.start ? a.start > b.start : a.order > b.order;
}

// Merges the tracks' note lists, each already in start order, into `notes` by start time.
static void midi_merge(MidiReading* reading, DynArray* notes) {
    if (reading->tracks.count == 0) return;
    if (reading->tracks.count == 1) {
        // One track's list is already the merged list: hand it over instead of copying it.
        dynarray_destroy(notes);
        *notes = reading->notes;
        reading->notes = dynarray_make(sizeof(MidiNote));
        return;
    }
    DynArray heap = dynarray_make(sizeof(MidiMergeHead));
    for (uint32_t i = 0; i < reading->tracks.count; i++) {
        const MidiTrackNotes* track = dynarray_at<MidiTrackNotes>(&reading->tracks, i);
        MidiMergeHead head{
            static_cast<float>(dynarray_at<MidiNote>(&reading->notes, track->first)->start), i,
            track->first, track->first + track->count};
        dynarray_append(&heap, &head, 1);
    }
    MidiMergeHead* heap_first = dynarray_at<MidiMergeHead>(&heap, 0);
    std::make_heap(heap_first, heap_first + heap.count, midi_merge_later);

    notes->count = reading->notes.count;
    dynarray_reserve(notes);
    uint32_t out = 0;
    uint32_t live = heap.count;
    while (live > 0) {
        MidiMergeHead* top = heap_first;
        *dynarray_at<MidiNote>(notes, out++) = *dynarray_at<MidiNote>(&reading->notes, top->next);
        std::pop_heap(heap_first, heap_first + live, midi_merge_later);
        MidiMergeHead* moved = heap_first + live - 1;
        moved->next++;
        if (moved->next == moved->end) {
            live--;
            continue;
        }
        moved->start =
            static_cast<float>(dynarray_at<MidiNote>(&reading->notes, moved->next)->start);
        std::push_heap(heap_first, heap_first + live, midi_merge_later);
    }
    dynarray_destroy(&heap);
}

// ---------------------------------------------------------------------------------------------
// Public functions
// ---------------------------------------------------------------------------------------------

MidiSong midi_song_none() {
    return MidiSong{dynarray_make(sizeof(MidiNote)), -1.0f};
}

bool midi_song_playing(const MidiSong* song) {
    return song->runtime > -0.5f;
}

void midi_song_destroy(MidiSong* song) {
    dynarray_destroy(&song->notes);
    *song = midi_song_none();
}

void midi_options_from_arguments(int32_t argument_count, char** arguments,
                                 uint32_t* fixed_length_mask, float* fixed_length) {
    *fixed_length_mask = 0;
    *fixed_length = 1.0f;
    if (argument_count > 2) {
        // A 32-bit unsigned long saturates; so does this one.
        unsigned long long mask = strtoull(arguments[2], nullptr, 0);
        *fixed_length_mask = mask > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(mask);
    }
    if (argument_count > 3) *fixed_length = strtof(arguments[3], nullptr);
}

void midi_read_data(const uint8_t* data, uint64_t size, const char* path_for_messages,
                    uint32_t fixed_length_mask, float fixed_length, MidiSong* song) {
    // Large (three queue tables), so it lives on the heap rather than the stack.
    MidiReading* reading = static_cast<MidiReading*>(calloc(1, sizeof(MidiReading)));
    if (!reading) abort();
    reading->fixed_length_mask = fixed_length_mask;
    reading->fixed_length = fixed_length;
    reading->tempo_events = dynarray_make(sizeof(MidiTempoEvent));
    reading->segments = dynarray_make(sizeof(MidiTempoSegment));
    reading->notes = dynarray_make(sizeof(MidiNote));
    reading->next_open = dynarray_make(sizeof(uint32_t));
    reading->tracks = dynarray_make(sizeof(MidiTrackNotes));
    reading->touched = dynarray_make(sizeof(uint32_t));
    reading->runtime = -1.0f;
    for (uint32_t i = 0; i < MIDI_QUEUE_SLOTS; i++) {
        reading->queue_head[i] = MIDI_NONE;
        reading->queue_tail[i] = MIDI_NONE;
    }

    if (data) {
        midi_collect_tempo(data, size, reading);
        uint64_t position = 0;
        MidiChunk chunk;
        while (midi_next_chunk(data, size, &position, &chunk)) {
            if (chunk.header) {
                if (!midi_read_header(reading, data + chunk.start)) break;
                continue;
            }
            if (!reading->timing.have_header) break; // no clock to time the events by
            midi_read_track(reading, data, &chunk);
        }
    }

    *song = midi_song_none();
    song->runtime = reading->runtime;
    midi_merge(reading, &song->notes);
    print_message("Playing midi file '%s', runtime %g seconds, %d notes, %d instruments...\n",
                  path_for_messages, static_cast<double>(song->runtime),
                  static_cast<int>(song->notes.count), static_cast<int>(reading->instrument_count));

    dynarray_destroy(&reading->tempo_events);
    dynarray_destroy(&reading->segments);
    dynarray_destroy(&reading->notes);
    dynarray_destroy(&reading->next_open);
    dynarray_destroy(&reading->tracks);
    dynarray_destroy(&reading->touched);
    free(reading);
}

bool midi_read(const char* path, uint32_t fixed_length_mask, float fixed_length, MidiSong* song) {
    *song = midi_song_none();
    uint64_t size = 0;
    uint8_t* data = static_cast<uint8_t*>(read_whole_file(path, &size));
    if (!data) return false;
    midi_read_data(data, size, path, fixed_length_mask, fixed_length, song);
    free(data);
    return true;
}
