#include "base/print.h"
#include "formats/midi.h"
#include "support/midi_writer.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace std::string_literals;

namespace {

// One reading of a file held in memory, with everything it printed.
struct Reading {
    MidiSong song = midi_song_none();
    std::string messages;

    Reading(const std::string& bytes, uint32_t mask = 0, float fixed_length = 1.0f) {
        print_set_capture(&messages);
        midi_read_data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "song.mid",
                       mask, fixed_length, &song);
        print_set_capture(nullptr);
    }
    ~Reading() { midi_song_destroy(&song); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    uint32_t count() const { return song.notes.count; }
    const MidiNote& note(uint32_t i) const { return *dynarray_at<MidiNote>(&song.notes, i); }
    // The summary line, the last thing printed.
    std::string summary() const { return messages.substr(messages.rfind("Playing midi file")); }
};

std::string summary_line(double runtime, int notes, int instruments) {
    char line[200];
    snprintf(line, sizeof line,
             "Playing midi file 'song.mid', runtime %g seconds, %d notes, %d instruments...\n",
             runtime, notes, instruments);
    return line;
}

void expect_note(const MidiNote& note, double start, double end, int key, int velocity,
                 int instrument) {
    EXPECT_NEAR(note.start, start, 1e-9);
    EXPECT_NEAR(note.end, end, 1e-9);
    EXPECT_EQ(note.key, float(key));
    EXPECT_FLOAT_EQ(note.velocity, velocity / 127.0f);
    EXPECT_EQ(note.instrument, float(instrument));
}

} // namespace

TEST(MidiRead, Format0ReadsNotesTimesAndPrintsHeaderAndSummary) {
    MidiTrackWriter track;
    track.tempo(0, 500000)
        .note_on(480, 0, 60, 100)      // 0.5 s
        .note_on(240, 0, 64, 90, true) // 0.75 s, running status
        .note_off(240, 0, 60)          // 1.0 s
        .note_off(240, 0, 64, 0, true) // 1.25 s
        .end_of_track(240);            // 1.5 s
    Reading r(midi_file(0, 480, {track}));
    EXPECT_EQ(r.messages,
              "Midi header chunk, format: 0, tracks: 1, division: 480\n" + summary_line(1.5, 2, 1));
    EXPECT_FLOAT_EQ(r.song.runtime, 1.5f);
    ASSERT_EQ(r.count(), 2u);
    expect_note(r.note(0), 0.5, 1.0, 60, 100, 0);
    expect_note(r.note(1), 0.75, 1.25, 64, 90, 0);
}

TEST(MidiRead, TimingFollowsTheStandardTempoRules) {
    struct Case {
        const char* name;
        uint16_t division;
        std::vector<MidiTrackWriter> tracks;
        uint16_t format;
        std::vector<std::pair<double, double>> notes; // start, end in merged order
        double runtime;
    };
    std::vector<Case> cases;
    {
        // No tempo event: 120 beats a minute.
        MidiTrackWriter t;
        t.note_on(960, 0, 60, 64).note_off(480, 0, 60).end_of_track(0);
        cases.push_back({"no tempo", 480, {t}, 0, {{1.0, 1.5}}, 1.5});
    }
    {
        // A tempo change in the conductor track retimes a later track from that tick on only.
        MidiTrackWriter conductor, notes;
        conductor.tempo(0, 500000).tempo(960, 250000).end_of_track(0);
        notes
            .note_on(480, 0, 60, 64) // tick 480: 0.5 s
            .note_off(960, 0, 60)    // tick 1440: 1.0 + 480 ticks at 0.25 s a beat = 1.25 s
            .note_on(480, 0, 62, 64) // tick 1920: 1.5 s
            .note_off(0, 0, 62)
            .end_of_track(480); // tick 2400: 1.75 s
        cases.push_back(
            {"conductor tempo map", 480, {conductor, notes}, 1, {{0.5, 1.25}, {1.5, 1.5}}, 1.75});
    }
    {
        // Time signatures do not change timing; 6/8 and 3/4 run at the tempo's pace.
        MidiTrackWriter conductor, notes;
        conductor.time_signature(0, 6, 3).tempo(0, 600000).time_signature(480, 3, 2).end_of_track(
            0);
        notes.note_on(480, 0, 60, 64).note_off(480, 0, 60).end_of_track(0);
        cases.push_back({"time signature", 480, {conductor, notes}, 1, {{0.6, 1.2}}, 1.2});
    }
    {
        // Tempo events at the same tick: the last one read governs; the conductor track sets a
        // tempo after the notes track's events, by tick, not by reading order.
        MidiTrackWriter conductor, notes;
        conductor.tempo(0, 1000000).tempo(0, 250000).tempo(100, 1000000).end_of_track(0);
        notes.note_on(50, 1, 70, 64).note_off(100, 1, 70).end_of_track(0);
        cases.push_back({"same tick", 100, {conductor, notes}, 1, {{0.125, 0.75}}, 0.75});
    }
    {
        // A format 2 file: every track keeps its own tempo.
        MidiTrackWriter a, b;
        a.tempo(0, 250000).note_on(480, 0, 60, 64).note_off(480, 0, 60).end_of_track(0);
        b.note_on(480, 0, 61, 64).note_off(480, 0, 61).end_of_track(0);
        cases.push_back({"format 2", 480, {a, b}, 2, {{0.25, 0.5}, {0.5, 1.0}}, 1.0});
    }
    {
        // SMPTE: 25 frames a second of 40 ticks; tempo events do not apply.
        MidiTrackWriter t;
        t.tempo(0, 250000).note_on(500, 0, 60, 64).note_off(250, 0, 60).end_of_track(250);
        cases.push_back({"smpte 25", 0xE728, {t}, 0, {{0.5, 0.75}}, 1.0});
    }
    {
        // SMPTE 30 drop-frame runs at 30000 / 1001 frames a second: 30000 ticks of 100 a frame
        // last 10.01 s.
        MidiTrackWriter t;
        t.note_on(0, 0, 60, 64).note_off(30000, 0, 60).end_of_track(0);
        cases.push_back({"smpte 29.97", 0xE364, {t}, 0, {{0.0, 10.01}}, 10.01});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reading r(midi_file(c.format, c.division, c.tracks));
        ASSERT_EQ(r.count(), c.notes.size());
        for (uint32_t i = 0; i < r.count(); i++) {
            EXPECT_NEAR(r.note(i).start, c.notes[i].first, 1e-9) << i;
            EXPECT_NEAR(r.note(i).end, c.notes[i].second, 1e-9) << i;
        }
        EXPECT_FLOAT_EQ(r.song.runtime, float(c.runtime));
    }
}

TEST(MidiRead, SmpteDivisionIsReportedWithItsRawValue) {
    MidiTrackWriter t;
    t.end_of_track(0);
    Reading r(midi_file(1, 0xE728, {t}));
    EXPECT_EQ(r.messages, "Error Midi SMPTE time division not supported.\n"
                          "Midi header chunk, format: 1, tracks: 1, division: 59176\n" +
                              summary_line(0, 0, 0));
}

TEST(MidiRead, NoteMatching) {
    MidiTrackWriter t;
    t.note_off(0, 5, 40)          // no open note: instrument 0 (channel 5) counted, nothing else
        .note_on(100, 0, 60, 127) // instrument 1
        .note_on(100, 0, 60, 10)  // same key and channel again
        .note_on(100, 1, 60, 20)  // other channel: instrument 2
        .note_on(100, 0, 60, 0)   // velocity 0 closes the oldest open key 60 on channel 0
        .note_off(100, 0, 60, 99) // ... then the next one
        .note_off(100, 0, 60)     // nothing open on channel 0 any more
        .note_on(100, 0, 61, 1)   // never closed
        .end_of_track(100);
    // 100 ticks = 0.1 s at division 500 and the default tempo.
    Reading r(midi_file(0, 500, {t}));
    EXPECT_EQ(r.summary(), summary_line(0.8, 4, 3));
    ASSERT_EQ(r.count(), 4u);
    expect_note(r.note(0), 0.1, 0.4, 60, 127, 1);
    expect_note(r.note(1), 0.2, 0.5, 60, 10, 1);
    expect_note(r.note(2), 0.3, -1, 60, 20, 2);
    expect_note(r.note(3), 0.7, -1, 61, 1, 1);
}

TEST(MidiRead, FixedLengthMaskSetsTheLengthOfClosedNotes) {
    MidiTrackWriter t;
    t.note_on(0, 0, 60, 64)    // instrument 0
        .note_on(0, 1, 60, 64) // instrument 1
        .note_on(0, 2, 60, 64) // instrument 2
        .note_off(100, 0, 60)
        .note_off(0, 1, 60)
        .note_on(900, 0, 62, 64) // closed very late
        .note_off(5000, 0, 62)
        .note_on(0, 0, 63, 64) // never closed
        .end_of_track(0);
    Reading r(midi_file(0, 1000, {t}), 0x5, 0.25f);
    ASSERT_EQ(r.count(), 5u);
    EXPECT_NEAR(r.note(0).end, 0.25, 1e-9); // instrument 0: fixed
    EXPECT_NEAR(r.note(1).end, 0.05, 1e-9); // instrument 1: its note-off
    EXPECT_EQ(r.note(2).end, -1.0);         // instrument 2: masked but never closed
    EXPECT_NEAR(r.note(3).start, 0.5, 1e-9);
    EXPECT_NEAR(r.note(3).end, 0.75, 1e-9);
    EXPECT_EQ(r.note(4).end, -1.0);
}

TEST(MidiRead, FixedLengthMaskCoversOnlyTheFirst32Instruments) {
    // 33 tracks of one note each: instrument 32 is outside the mask's bits.
    std::vector<MidiTrackWriter> tracks(33);
    for (auto& t : tracks)
        t.note_on(0, 0, 60, 64).note_off(1000, 0, 60).end_of_track(0);
    Reading r(midi_file(1, 1000, tracks), 0xFFFFFFFFu, 0.125f);
    ASSERT_EQ(r.count(), 33u);
    for (uint32_t i = 0; i < 32; i++)
        EXPECT_NEAR(r.note(i).end, 0.125, 1e-9) << i;
    EXPECT_NEAR(r.note(32).end, 0.5, 1e-9);
    EXPECT_EQ(r.note(32).instrument, 32.0f);
}

TEST(MidiRead, MergeSortsByStartAndKeepsTrackOrderOnTies) {
    MidiTrackWriter a, b, empty, c;
    a.note_on(0, 0, 10, 64).note_on(480, 0, 11, 64).end_of_track(0);   // 0, 0.5
    b.note_on(0, 3, 20, 64).note_on(240, 3, 21, 64).end_of_track(0);   // 0, 0.25
    empty.end_of_track(0);                                             // makes no notes
    c.note_on(240, 0, 30, 64).note_on(720, 0, 31, 64).end_of_track(0); // 0.25, 1.0
    Reading r(midi_file(1, 480, {a, b, empty, c}));
    std::vector<int> keys;
    std::vector<int> instruments;
    for (uint32_t i = 0; i < r.count(); i++) {
        keys.push_back(int(r.note(i).key));
        instruments.push_back(int(r.note(i).instrument));
    }
    EXPECT_EQ(keys, (std::vector<int>{10, 20, 21, 30, 11, 31}));
    EXPECT_EQ(instruments, (std::vector<int>{0, 1, 1, 2, 0, 2}));
}

TEST(MidiRead, DiagnosticsForSkippedEventsAndTrackNames) {
    MidiTrackWriter t;
    t.meta(0, 0x03, "Piano")
        .note_on(0, 0, 60, 64)
        .meta(0, 0x03, "Strings")
        .meta(5, 0x01, "text")
        .sysex(0, 0xF0, std::string("\x7E\x7F\x09", 3))
        .sysex(2, 0xF7, "")
        .channel_event(7, 0xC3, std::string(1, 5))          // program change: one data byte
        .channel_event(0, 0xB1, std::string("\x07\x64", 2)) // controller: two data bytes
        .channel_event(1, 0xE2, std::string("\x00\x40", 2)) // pitch bend
        .note_off(0, 0, 60)
        .end_of_track(0);
    Reading r(midi_file(0, 96, {t}));
    EXPECT_EQ(r.messages, "Midi header chunk, format: 0, tracks: 1, division: 96\n"
                          "Midi Instrument 0 = Piano\n"
                          "Midi Instrument 1 = Strings\n"
                          "Midi unsupported meta event 5 - 1,"
                          "Midi unsupported sysex event 240 - 3,"
                          "Midi unsupported sysex event 247 - 0,"
                          "Midi unsupported event 7 - 12 - 3,"
                          "Midi unsupported event 0 - 11 - 1,"
                          "Midi unsupported event 1 - 14 - 2," +
                              summary_line(15 * 500000 / 96 / 1e6, 1, 1));
    ASSERT_EQ(r.count(), 1u);
    EXPECT_NEAR(r.note(0).end, 15 * 500000 / 96 / 1e6, 1e-9); // data bytes were skipped exactly
}

TEST(MidiRead, RunningStatusCarriesThroughMetaAndSysexStatus) {
    // Every status byte becomes the running status, meta ones too: a data byte after a meta event
    // starts another meta event.
    MidiTrackWriter t;
    t.note_on(0, 0, 60, 64)
        .meta(0, 0x01, "a")
        .raw(std::string("\x00\x01\x01"
                         "b",
                         4));
    t.note_off(10, 0, 60).end_of_track(0);
    Reading r(midi_file(0, 10, {t}));
    EXPECT_NE(r.messages.find("Midi unsupported meta event 0 - 1,Midi unsupported meta event 0 - "
                              "1,"),
              std::string::npos)
        << r.messages;
    ASSERT_EQ(r.count(), 1u);
    EXPECT_NEAR(r.note(0).end, 0.5, 1e-9);
}

TEST(MidiRead, TracksRunToTheirChunkLength) {
    // Events after the end-of-track event but inside the chunk are read; padding beyond the
    // chunk's length is not, and the next chunk starts right after it.
    MidiTrackWriter first, second;
    first.note_on(0, 0, 60, 64).end_of_track(100).note_off(0, 0, 60);
    second.note_on(0, 0, 70, 64).note_off(200, 0, 70).end_of_track(0);
    std::string file = midi_header_chunk(1, 2, 100) + midi_track_chunk(first.bytes) +
                       midi_track_chunk(second.bytes);
    Reading r(file);
    ASSERT_EQ(r.count(), 2u);
    EXPECT_NEAR(r.note(0).end, 0.5, 1e-9);
    EXPECT_NEAR(r.note(1).end, 1.0, 1e-9);
    EXPECT_FLOAT_EQ(r.song.runtime, 1.0f);

    // A note-on whose data would run past its chunk is not read: it does not take its velocity
    // from the next chunk's bytes, and the next chunk is still read in full.
    MidiTrackWriter cut;
    cut.note_on(0, 0, 50, 64).end_of_track(0).raw(std::string("\x00\x90\x3C", 3));
    Reading bounded(midi_header_chunk(1, 2, 100) + midi_track_chunk(cut.bytes) +
                    midi_track_chunk(second.bytes));
    ASSERT_EQ(bounded.count(), 2u);
    EXPECT_EQ(bounded.note(0).key, 50.0f);
    EXPECT_EQ(bounded.note(1).key, 70.0f);
    EXPECT_NEAR(bounded.note(1).end, 1.0, 1e-9);
}

TEST(MidiRead, NoEndOfTrackMeansNoRuntime) {
    MidiTrackWriter t;
    t.note_on(0, 0, 60, 64).note_off(480, 0, 60);
    Reading r(midi_file(0, 480, {t}));
    EXPECT_EQ(r.song.runtime, -1.0f);
    EXPECT_FALSE(midi_song_playing(&r.song));
    EXPECT_EQ(r.summary(), summary_line(-1, 1, 1));
}

TEST(MidiRead, MalformedDataEndsReadingWithWhatWasRead) {
    MidiTrackWriter good;
    good.note_on(0, 0, 60, 64).note_off(100, 0, 60).end_of_track(0);
    MidiTrackWriter second;
    second.note_on(0, 1, 70, 64).note_off(100, 1, 70).end_of_track(0);
    const std::string header = midi_header_chunk(1, 2, 100);

    struct Case {
        const char* name;
        std::string bytes;
        uint32_t notes;
        float runtime;
    };
    std::vector<Case> cases = {
        {"empty", "", 0, -1},
        {"header cut short", header.substr(0, 13), 0, -1},
        {"no header", midi_track_chunk(good.bytes), 0, -1},
        {"division 0", midi_file(1, 0, {good}), 0, -1},
        {"smpte with 0 ticks per frame", midi_file(1, 0xE700, {good}), 0, -1},
        // The first track's chunk claims more than the file holds: read to the end of the data.
        {"chunk past the end", header + midi_track_chunk(good.bytes, 1000), 1, 0.5f},
        {"chunk cut inside an event", header + midi_track_chunk(good.bytes).substr(0, 8 + 6), 1,
         -1},
        {"chunk header cut", header + midi_track_chunk(good.bytes) + "MTr", 1, 0.5f},
        {"over-long delta time",
         header +
             midi_track_chunk(MidiTrackWriter(good).raw("\x81\x81\x81\x81\x01"s).bytes +
                              std::string("\x00\x90\x10\x10", 4)) +
             midi_track_chunk(second.bytes),
         2, 0.5f},
        {"meta length past the track",
         header + midi_track_chunk(MidiTrackWriter(good).raw("\x00\xFF\x01\x7F"s).bytes) +
             midi_track_chunk(second.bytes),
         2, 0.5f},
        {"over-long meta length",
         header +
             midi_track_chunk(MidiTrackWriter(good).raw("\x00\xFF\x01\xFF\xFF\xFF\xFF"s).bytes),
         1, 0.5f},
        {"sysex length past the track",
         header + midi_track_chunk(MidiTrackWriter(good).raw("\x00\xF0\x05\x01"s).bytes), 1, 0.5f},
    };
    {
        // A 5-byte tempo ends the conductor track: the tempo after it never applies.
        MidiTrackWriter conductor;
        conductor.tempo(0, 1000000).meta(50, 0x51, "\x00\x00\x07\xA1\x20"s).tempo(0, 100);
        cases.push_back({"tempo longer than 4 bytes",
                         header + midi_track_chunk(conductor.bytes) + midi_track_chunk(good.bytes),
                         1, 1.0f});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reading r(c.bytes);
        EXPECT_EQ(r.count(), c.notes);
        EXPECT_EQ(r.song.runtime, c.runtime);
        EXPECT_NE(r.messages.find("Playing midi file 'song.mid'"), std::string::npos);
        if (r.count() > 0) {
            EXPECT_EQ(r.note(0).key, 60.0f);
        }
    }
}

TEST(MidiRead, FourByteTempoIsRead) {
    MidiTrackWriter t;
    t.meta(0, 0x51, std::string("\x00\x0F\x42\x40", 4)).note_on(100, 0, 1, 1).end_of_track(0);
    Reading r(midi_file(0, 100, {t}));
    ASSERT_EQ(r.count(), 1u);
    EXPECT_NEAR(r.note(0).start, 1.0, 1e-9);
}

TEST(MidiRead, FileLoading) {
    TempDir dir;
    MidiTrackWriter t;
    t.note_on(0, 0, 60, 64).end_of_track(0);
    std::string path = dir.write("tune.mid", midi_file(0, 96, {t}));
    std::string messages;
    print_set_capture(&messages);
    MidiSong song;
    EXPECT_TRUE(midi_read(path.c_str(), 0, 1.0f, &song));
    EXPECT_EQ(song.notes.count, 1u);
    EXPECT_TRUE(midi_song_playing(&song));
    midi_song_destroy(&song);
    EXPECT_NE(messages.find("Playing midi file '" + path + "', runtime 0 seconds, 1 notes"),
              std::string::npos);

    messages.clear();
    EXPECT_FALSE(midi_read(dir.file("missing.mid").c_str(), 0, 1.0f, &song));
    EXPECT_EQ(song.runtime, -1.0f);
    EXPECT_EQ(song.notes.count, 0u);
    EXPECT_EQ(messages, "");
    print_set_capture(nullptr);
}

TEST(MidiRead, OptionsFromArguments) {
    struct Case {
        std::vector<const char*> arguments;
        uint32_t mask;
        float length;
    };
    const Case cases[] = {
        {{"noconsole", "a.mid"}, 0, 1.0f},
        {{"noconsole", "a.mid", "0x5", "0.25"}, 5, 0.25f},
        {{"x", "a.mid", "010"}, 8, 1.0f},
        {{"x", "a.mid", "12", "2.5", "100"}, 12, 2.5f},
        {{"x", "a.mid", "99999999999"}, 0xFFFFFFFFu, 1.0f},
    };
    for (const Case& c : cases) {
        std::vector<char*> arguments;
        for (const char* a : c.arguments)
            arguments.push_back(const_cast<char*>(a));
        uint32_t mask = 99;
        float length = 99;
        midi_options_from_arguments(int32_t(arguments.size()), arguments.data(), &mask, &length);
        EXPECT_EQ(mask, c.mask) << c.arguments.size();
        EXPECT_EQ(length, c.length) << c.arguments.size();
    }
}

// Every committed seed and reproducer of the fuzz target reads without fault into a sorted list.
TEST(MidiRead, FuzzSeedsReadCleanly) {
    std::string folder = std::string(GLIMMERBOX_FUZZ_DIR) + "/seeds/midi";
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    int files = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::string bytes = read_file_bytes(folder + "/" + entry->d_name);
        Reading r(bytes, 0x3, 0.5f);
        for (uint32_t i = 1; i < r.count(); i++)
            EXPECT_LE(float(r.note(i - 1).start), float(r.note(i).start)) << entry->d_name;
        files++;
    }
    closedir(dir);
    EXPECT_GT(files, 0);
}

// ---------------------------------------------------------------------------------------------
// An independent reading through midicsv
// ---------------------------------------------------------------------------------------------

namespace {

struct CsvNote {
    double start, end;
    int key, velocity, instrument;
};

struct CsvSong {
    std::vector<CsvNote> notes;
    double runtime = -1;
};

// Reads midicsv's text: converts each event's tick to seconds by the Standard MIDI File rules
// and pairs note-ons with the next note-off (or note-on of velocity 0) of the same track,
// channel and key.
CsvSong csv_song(const std::string& csv) {
    struct Line {
        int track;
        long tick;
        std::string type;
        std::vector<long> values;
    };
    std::vector<Line> lines;
    std::istringstream in(csv);
    std::string text;
    int format = 1;
    long division = 0;
    while (std::getline(in, text)) {
        std::vector<std::string> fields;
        std::istringstream row(text);
        std::string field;
        while (std::getline(row, field, ',')) {
            size_t first = field.find_first_not_of(' ');
            fields.push_back(first == std::string::npos ? "" : field.substr(first));
        }
        if (fields.size() < 3) continue;
        Line line{std::stoi(fields[0]), std::stol(fields[1]), fields[2], {}};
        if (line.type.size() > 2 && line.type.substr(line.type.size() - 2) == "_t") {
            lines.push_back(line); // text events: their text may hold commas
            continue;
        }
        for (size_t i = 3; i < fields.size(); i++)
            line.values.push_back(std::stol(fields[i]));
        if (line.type == "Header") {
            format = int(line.values[0]);
            division = line.values[2];
        }
        lines.push_back(line);
    }

    // Tempo per track (format 2) or shared (others), by tick; same tick: the later line wins.
    std::map<int, std::vector<std::pair<long, long>>> tempos; // key track, or -1 when shared
    for (const Line& l : lines)
        if (l.type == "Tempo") tempos[format == 2 ? l.track : -1].push_back({l.tick, l.values[0]});
    for (auto& [key, list] : tempos)
        std::stable_sort(list.begin(), list.end(),
                         [](auto& a, auto& b) { return a.first < b.first; });
    auto seconds = [&](int track, long tick) {
        if (division < 0) {
            int fps = -(division >> 8); // arithmetic shift of the negative value
            double rate = fps == 29 ? 30000.0 / 1001.0 : fps;
            return tick / (rate * double(division & 0xFF));
        }
        double time = 0, per_tick = 500000.0 / division / 1e6;
        long at = 0;
        for (auto& [t, tempo] : tempos[format == 2 ? track : -1]) {
            if (t > tick) break;
            time += (t - at) * per_tick;
            at = t;
            per_tick = tempo / double(division) / 1e6;
        }
        return time + (tick - at) * per_tick;
    };

    CsvSong song;
    std::map<std::pair<int, int>, int> instruments;
    std::map<std::tuple<int, int, int>, std::deque<size_t>> open;
    std::vector<std::vector<CsvNote>> per_track;
    for (const Line& l : lines) {
        double time = seconds(l.track, l.tick);
        if (l.type == "End_track") song.runtime = std::max(song.runtime, double(float(time)));
        if (l.type != "Note_on_c" && l.type != "Note_off_c") continue;
        int channel = int(l.values[0]), key = int(l.values[1]), velocity = int(l.values[2]);
        auto id = std::make_pair(l.track, channel);
        if (!instruments.count(id)) {
            int index = int(instruments.size());
            instruments[id] = index;
        }
        if (per_track.size() <= size_t(l.track)) per_track.resize(l.track + 1);
        auto& queue = open[{l.track, channel, key}];
        if (l.type == "Note_on_c" && velocity > 0) {
            queue.push_back(per_track[l.track].size());
            per_track[l.track].push_back({time, -1, key, velocity, instruments[id]});
        } else if (!queue.empty()) {
            per_track[l.track][queue.front()].end = time;
            queue.pop_front();
        }
    }
    for (auto& track : per_track)
        song.notes.insert(song.notes.end(), track.begin(), track.end());
    std::stable_sort(song.notes.begin(), song.notes.end(),
                     [](auto& a, auto& b) { return float(a.start) < float(b.start); });
    return song;
}

bool have_midicsv() {
    return std::system("command -v midicsv >/dev/null 2>&1") == 0;
}

} // namespace

TEST(MidiCsv, TimesAgreeWithAnIndependentReading) {
    if (!have_midicsv()) GTEST_SKIP() << "midicsv is not installed";
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"format 0 with tempo changes", midi_generated_song(400, 1, 1)},
        {"format 1, conductor track", midi_generated_song(3000, 6, 2)},
        {"format 1, 18 tracks, division 96", midi_generated_song(2000, 18, 3, 96)},
        {"smpte division", midi_generated_song(500, 3, 4, 0xE250)},
    };
    {
        MidiTrackWriter conductor, a, b;
        conductor.time_signature(0, 6, 3)
            .tempo(0, 700000)
            .tempo(1000, 350000)
            .tempo(0, 450000)
            .time_signature(500, 3, 4)
            .tempo(2000, 1200000)
            .end_of_track(10);
        a.meta(0, 0x03, "Lead")
            .note_on(10, 2, 60, 100)
            .sysex(5, 0xF0, "\x01\x02")
            .note_on(1500, 2, 60, 0)
            .note_on(0, 2, 62, 80)
            .note_off(3000, 2, 62)
            .end_of_track(0);
        b.note_on(10, 9, 36, 127)
            .note_on(0, 9, 38, 127, true)
            .note_off(0, 9, 40)
            .note_off(1490, 9, 36)
            .note_on(1100, 9, 42, 50)
            .end_of_track(1);
        cases.push_back({"hand-made format 1", midi_file(1, 384, {conductor, a, b})});
        cases.push_back({"hand-made format 2", midi_file(2, 384, {conductor, a, b})});
    }
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string midi_path = dir.write("song.mid", c.bytes);
        std::string csv_path = dir.file("song.csv");
        ASSERT_EQ(std::system(("midicsv '" + midi_path + "' '" + csv_path + "'").c_str()), 0);
        CsvSong expected = csv_song(read_file_bytes(csv_path));

        Reading r(c.bytes);
        ASSERT_EQ(r.count(), expected.notes.size());
        ASSERT_GT(r.count(), 3u);
        EXPECT_NEAR(r.song.runtime, expected.runtime, 1e-6);
        for (uint32_t i = 0; i < r.count(); i++) {
            const CsvNote& e = expected.notes[i];
            const MidiNote& n = r.note(i);
            ASSERT_NEAR(n.start, e.start, 1e-6) << i;
            ASSERT_NEAR(n.end, e.end, 1e-6) << i;
            ASSERT_EQ(n.key, float(e.key)) << i;
            ASSERT_EQ(n.velocity, e.velocity / 127.0f) << i;
            ASSERT_EQ(n.instrument, float(e.instrument)) << i;
        }
    }
}
