#include "support/midi_writer.h"

std::string midi_quantity(uint32_t value) {
    std::string out(1, static_cast<char>(value & 0x7F));
    while (value >>= 7)
        out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return out;
}

static std::string midi_be(uint32_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; i--)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

MidiTrackWriter& MidiTrackWriter::channel_event(uint32_t delta, uint8_t status,
                                                const std::string& data, bool running) {
    bytes += midi_quantity(delta);
    if (!running) bytes.push_back(static_cast<char>(status));
    bytes += data;
    return *this;
}

MidiTrackWriter& MidiTrackWriter::note_on(uint32_t delta, uint8_t channel, uint8_t key,
                                          uint8_t velocity, bool running) {
    return channel_event(delta, 0x90 | channel,
                         std::string{static_cast<char>(key), static_cast<char>(velocity)}, running);
}

MidiTrackWriter& MidiTrackWriter::note_off(uint32_t delta, uint8_t channel, uint8_t key,
                                           uint8_t velocity, bool running) {
    return channel_event(delta, 0x80 | channel,
                         std::string{static_cast<char>(key), static_cast<char>(velocity)}, running);
}

MidiTrackWriter& MidiTrackWriter::meta(uint32_t delta, uint8_t type, const std::string& data) {
    bytes += midi_quantity(delta);
    bytes.push_back(static_cast<char>(0xFF));
    bytes.push_back(static_cast<char>(type));
    bytes += midi_quantity(static_cast<uint32_t>(data.size()));
    bytes += data;
    return *this;
}

MidiTrackWriter& MidiTrackWriter::tempo(uint32_t delta, uint32_t microseconds_per_quarter) {
    return meta(delta, 0x51, midi_be(microseconds_per_quarter, 3));
}

MidiTrackWriter& MidiTrackWriter::time_signature(uint32_t delta, uint8_t numerator,
                                                 uint8_t denominator_power) {
    return meta(
        delta, 0x58,
        std::string{static_cast<char>(numerator), static_cast<char>(denominator_power), 24, 8});
}

MidiTrackWriter& MidiTrackWriter::sysex(uint32_t delta, uint8_t status, const std::string& data) {
    bytes += midi_quantity(delta);
    bytes.push_back(static_cast<char>(status));
    bytes += midi_quantity(static_cast<uint32_t>(data.size()));
    bytes += data;
    return *this;
}

MidiTrackWriter& MidiTrackWriter::end_of_track(uint32_t delta) {
    return meta(delta, 0x2F, "");
}

MidiTrackWriter& MidiTrackWriter::raw(const std::string& data) {
    bytes += data;
    return *this;
}

std::string midi_header_chunk(uint16_t format, uint16_t tracks, uint16_t division) {
    return "MThd" + midi_be(6, 4) + midi_be(format, 2) + midi_be(tracks, 2) + midi_be(division, 2);
}

std::string midi_track_chunk(const std::string& events, uint32_t length) {
    return "MTrk" + midi_be(length, 4) + events;
}

std::string midi_track_chunk(const std::string& events) {
    return midi_track_chunk(events, static_cast<uint32_t>(events.size()));
}

std::string midi_file(uint16_t format, uint16_t division,
                      const std::vector<MidiTrackWriter>& tracks) {
    std::string out = midi_header_chunk(format, static_cast<uint16_t>(tracks.size()), division);
    for (const MidiTrackWriter& track : tracks)
        out += midi_track_chunk(track.bytes);
    return out;
}

namespace {
// xorshift32: small, fast and the same everywhere.
struct MidiRandom {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};
} // namespace

std::string midi_generated_song(uint32_t note_count, uint32_t track_count, uint32_t seed,
                                uint16_t division) {
    MidiRandom random{seed * 2654435761u + 1};
    uint32_t note_tracks = track_count > 1 ? track_count - 1 : 1;
    uint32_t notes_per_track = (note_count + note_tracks - 1) / note_tracks;
    // Notes start on average every division / 4 ticks; spread tempo changes over that length.
    uint64_t song_ticks = static_cast<uint64_t>(notes_per_track) * division / 4 + division;

    std::vector<MidiTrackWriter> tracks(track_count > 1 ? track_count : 1);
    MidiTrackWriter& conductor = tracks[0];
    conductor.time_signature(0, 3, 2).tempo(0, 400000 + random.below(400000));
    if (track_count > 1) {
        for (uint64_t tick = 0; tick + 4u * division < song_ticks; tick += 4u * division)
            conductor.tempo(4u * division, 300000 + random.below(600000));
        conductor.end_of_track(0);
    }

    for (uint32_t t = 0; t < note_tracks; t++) {
        MidiTrackWriter& track = tracks[track_count > 1 ? t + 1 : 0];
        uint8_t channel = static_cast<uint8_t>(t % 16);
        bool zero_velocity_offs = t % 2 == 1;
        uint8_t last_status = 0; // a meta event ends running status
        std::vector<uint8_t> open;
        auto event = [&](uint32_t delta, uint8_t status, uint8_t a, uint8_t b) {
            track.channel_event(delta, status,
                                std::string{static_cast<char>(a), static_cast<char>(b)},
                                status == last_status);
            last_status = status;
        };
        auto close_one = [&](uint32_t delta) {
            uint32_t which = random.below(static_cast<uint32_t>(open.size()));
            uint8_t key = open[which];
            open.erase(open.begin() + which);
            if (zero_velocity_offs) {
                event(delta, 0x90 | channel, key, 0);
            } else {
                event(delta, 0x80 | channel, key, static_cast<uint8_t>(random.below(128)));
            }
        };
        uint32_t written = 0;
        while (written < notes_per_track) {
            uint32_t delta = random.below(division / 4 + 1);
            uint32_t choice = random.below(16);
            if (choice == 0 && track_count <= 1 && random.below(4) == 0) {
                // A single track carries its own tempo changes between the notes.
                track.tempo(delta, 300000 + random.below(600000));
                last_status = 0;
            } else if (choice == 0) {
                event(delta, 0xB0 | channel, 7, static_cast<uint8_t>(random.below(128)));
            } else if (!open.empty() && (open.size() > 8 || choice < 7)) {
                close_one(delta);
            } else {
                uint8_t key = static_cast<uint8_t>(24 + random.below(72));
                event(delta, 0x90 | channel, key, static_cast<uint8_t>(1 + random.below(127)));
                open.push_back(key);
                written++;
            }
        }
        while (!open.empty())
            close_one(random.below(division));
        track.end_of_track(0);
    }
    return midi_file(track_count > 1 ? 1 : 0, division, tracks);
}
