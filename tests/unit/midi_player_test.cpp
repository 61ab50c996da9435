#include "base/print.h"
#include "formats/midi.h"
#include "frame/midi_player.h"
#include "support/midi_writer.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A song made directly from notes (already in start order), playing unless told otherwise.
struct Song {
    MidiSong song = midi_song_none();
    explicit Song(const std::vector<MidiNote>& notes, float runtime = 10.0f) {
        for (const MidiNote& note : notes)
            dynarray_append(&song.notes, &note, 1);
        song.runtime = runtime;
    }
    ~Song() { midi_song_destroy(&song); }
};

MidiNote note(double start, double end, float key) {
    return MidiNote{start, end, key, 0.5f, 0};
}

// A player that runs whole frames the way the main loop does and reads back the block.
struct Playback {
    MidiPlayer player = midi_player_make();
    const MidiSong* song;
    int32_t frame = 0; // the frame number the next frame's uniforms carry
    int32_t framerate;
    uint8_t block[MIDI_BLOCK_SIZE];

    Playback(const MidiSong* s, int32_t rate) : song(s), framerate(rate) {}
    ~Playback() { midi_player_destroy(&player); }

    // One rendered frame; returns the keys in the block, in block order.
    std::vector<int> step(int32_t delay = 0, bool capturing = false) {
        double t = midi_playback_time(frame, framerate, delay, capturing);
        frame++;
        midi_player_update(&player, song, t);
        midi_block_compose(&player, song, t, block);
        std::vector<int> keys;
        for (int32_t i = 0; i < count(); i++)
            keys.push_back(int(entry(i)[0]));
        return keys;
    }
    int32_t count() const {
        int32_t value;
        memcpy(&value, block + MIDI_BLOCK_COUNT_OFFSET, sizeof value);
        return value;
    }
    std::vector<float> entry(int32_t i) const {
        std::vector<float> values(4);
        memcpy(values.data(), block + 16 * i, 16);
        return values;
    }
};

std::vector<int> range(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; i++)
        out.push_back(i);
    return out;
}

} // namespace

TEST(MidiPlayback, NoteFromOneToOneAndAHalfSecondsAtFiftyFrames) {
    // Read from a file: 960 ticks of 480 a quarter at 120 beats a minute are 1 s.
    MidiTrackWriter track;
    track.note_on(960, 4, 72, 127).note_off(480, 4, 72).end_of_track(0);
    std::string bytes = midi_file(0, 480, {track});
    std::string messages;
    print_set_capture(&messages);
    MidiSong song;
    midi_read_data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "x.mid", 0, 1.0f,
                   &song);
    print_set_capture(nullptr);
    ASSERT_TRUE(midi_song_playing(&song));

    Playback playback(&song, 50);
    std::vector<int> frames_with_note;
    for (int i = 0; i < 150; i++) {
        int32_t frame = playback.frame;
        if (playback.step() == std::vector<int>{72}) {
            frames_with_note.push_back(frame);
            // Seconds since the start: the frame's playback time (frame + 1) / 50 minus 1.
            EXPECT_FLOAT_EQ(playback.entry(0)[3], float((frame + 1) / 50.0 - 1.0));
            EXPECT_FLOAT_EQ(playback.entry(0)[1], 1.0f);
            EXPECT_EQ(playback.entry(0)[2], 0.0f);
        } else {
            EXPECT_EQ(playback.count(), 0) << frame;
        }
    }
    // Playback time (f + 1) / 50 first reaches 1.0 in frame 49 and is last below 1.5 in frame 73.
    EXPECT_EQ(frames_with_note, range(49, 73));
    midi_song_destroy(&song);
}

TEST(MidiPlayback, NeverClosedNoteStaysOneFrame) {
    Song song({note(0.5, -1, 60), note(0.5, 0.5, 61), note(0.51, 0.515, 62)});
    Playback playback(&song.song, 50);
    std::vector<std::vector<int>> seen;
    for (int i = 0; i < 30; i++)
        seen.push_back(playback.step());
    // Frame 24 (t = 0.5) adds 60 and 61; 61 ends exactly then but was added after the removal.
    // Frame 25 (t = 0.52) drops both and adds 62, whose end has passed: it too stays one frame.
    for (int i = 0; i < 30; i++) {
        std::vector<int> expected;
        if (i == 24) expected = {60, 61};
        if (i == 25) expected = {62};
        EXPECT_EQ(seen[i], expected) << "frame " << i;
    }
}

TEST(MidiPlayback, SeventyNotesAtOnceEnterSixtyFourAtATime) {
    std::vector<MidiNote> notes;
    for (int i = 0; i < 70; i++) {
        // Notes 0 and 1 end first; notes 64 to 69 end before there is room for them.
        double end = i < 2 ? 1.2 : i < 64 ? 3.0 : 1.1;
        notes.push_back(note(1.0, end, float(i)));
    }
    Song song(notes);
    Playback playback(&song.song, 50);
    for (int i = 0; i < 49; i++)
        EXPECT_TRUE(playback.step().empty());
    EXPECT_EQ(playback.step(), range(0, 63)); // t = 1.0
    for (int i = 50; i < 59; i++)
        EXPECT_EQ(playback.step(), range(0, 63));
    std::vector<int> expected = range(2, 63);
    expected.insert(expected.end(), {64, 65});
    EXPECT_EQ(playback.step(), expected); // t = 1.2: two places free, 64 and 65 take them
    expected = range(2, 63);
    expected.insert(expected.end(), {66, 67});
    EXPECT_EQ(playback.step(), expected); // their end had passed: one frame only
    expected = range(2, 63);
    expected.insert(expected.end(), {68, 69});
    EXPECT_EQ(playback.step(), expected);
    EXPECT_EQ(playback.step(), range(2, 63));
    while (playback.frame < 149)
        EXPECT_EQ(playback.step(), range(2, 63));
    // Frame 149 reaches t = 3.0, the end of the rest; after that the block stays empty.
    for (int i = 0; i < 200; i++)
        EXPECT_TRUE(playback.step().empty()) << playback.frame;
    EXPECT_EQ(playback.player.next_note, 70u);
}

TEST(MidiPlayback, BlockLayout) {
    Song song({note(0.25, 2.0, 60), MidiNote{0.5, 2.0, 127, 1.0f, 3}, note(5.0, 6.0, 1)});
    MidiPlayer player = midi_player_make();
    midi_player_update(&player, &song.song, 1.0);
    uint8_t block[MIDI_BLOCK_SIZE];
    memset(block, 0xAB, sizeof block);
    midi_block_compose(&player, &song.song, 1.0, block);
    float entries[2][4];
    memcpy(entries, block, sizeof entries);
    EXPECT_EQ(entries[0][0], 60.0f);
    EXPECT_EQ(entries[0][1], 0.5f);
    EXPECT_EQ(entries[0][2], 0.0f);
    EXPECT_EQ(entries[0][3], 0.75f);
    EXPECT_EQ(entries[1][0], 127.0f);
    EXPECT_EQ(entries[1][1], 1.0f);
    EXPECT_EQ(entries[1][2], 3.0f);
    EXPECT_EQ(entries[1][3], 0.5f);
    int32_t count;
    memcpy(&count, block + 1024, sizeof count);
    EXPECT_EQ(count, 2);
    // Nothing past the count is left over from the buffer's earlier contents.
    for (uint32_t i = 32; i < 1024; i++)
        ASSERT_EQ(block[i], 0) << i;
    midi_player_destroy(&player);
}

TEST(MidiPlayback, PlaybackTime) {
    struct Case {
        int32_t frame, framerate, delay;
        bool capturing;
        double t;
    };
    const Case cases[] = {
        {0, 50, 0, false, 0.02},
        {49, 50, 0, false, 1.0},
        {49, 50, 3, false, 1.0}, // the delay counts only while capturing
        {149, 50, 3, true, 1.0}, // capturing: each presented frame is 1 / 50 s
        {49, 50, 0, true, 1.0},  // delay 0 counts as 1
        {-1, 25, 0, false, 0.0}, // the frame before 0
        {0, 0, 0, false, 1.0},   // a frame rate below 1 counts as 1
        {INT32_MAX, 1, 0, false, 2147483648.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(midi_playback_time(c.frame, c.framerate, c.delay, c.capturing), c.t)
            << c.frame << " " << c.framerate << " " << c.delay << " " << c.capturing;
    EXPECT_DOUBLE_EQ(midi_catch_up_time(99, 25, 0), 3.96);
    EXPECT_DOUBLE_EQ(midi_catch_up_time(99, 25, 2), 1.98);
}

TEST(MidiPlayback, StartFrameCatchUp) {
    Song song({note(1.0, 2.0, 10),   // over long before
               note(3.0, 3.97, 11),  // sounding at 3.96
               note(3.96, 5.0, 12),  // starts exactly at 3.96
               note(3.97, 3.99, 13), // still to come at 3.96, over before the first frame
               note(4.5, 5.0, 14)});
    Playback playback(&song.song, 25);
    midi_player_catch_up(&playback.player, &song.song, 100, 25, 0);
    EXPECT_EQ(playback.player.next_note, 3u);
    ASSERT_EQ(playback.player.sounding.count, 2u);
    EXPECT_EQ(*dynarray_at<uint32_t>(&playback.player.sounding, 0), 1u);
    EXPECT_EQ(*dynarray_at<uint32_t>(&playback.player.sounding, 1), 2u);
    // The first rendered frame, number 100, plays at t = 101 / 25 = 4.04.
    playback.frame = 100;
    EXPECT_EQ(playback.step(), (std::vector<int>{12, 13}));
    EXPECT_FLOAT_EQ(playback.entry(0)[3], float(4.04 - 3.96));

    // With delay 2 the catch-up runs at 50 frames a second of playback: frame 99 is t = 1.98.
    MidiPlayer delayed = midi_player_make();
    midi_player_catch_up(&delayed, &song.song, 100, 25, 2);
    EXPECT_EQ(delayed.next_note, 1u);
    EXPECT_EQ(delayed.sounding.count, 1u);
    midi_player_destroy(&delayed);

    // Nothing happens for start frame 0 or below, or without a playing song.
    Song silent({note(0.0, 1.0, 1)}, -1.0f);
    MidiPlayer idle = midi_player_make();
    midi_player_catch_up(&idle, &song.song, 0, 25, 0);
    midi_player_catch_up(&idle, &song.song, -5, 25, 0);
    midi_player_catch_up(&idle, &silent.song, 100, 25, 0);
    EXPECT_EQ(idle.next_note, 0u);
    EXPECT_EQ(idle.sounding.count, 0u);
    midi_player_destroy(&idle);
}

TEST(MidiPlayback, CatchUpToAHugeStartFrameEndsWithTheSong) {
    Song song({note(0.0, 1.0, 1), note(2.0, 3.0, 2)});
    MidiPlayer player = midi_player_make();
    midi_player_catch_up(&player, &song.song, INT32_MAX, 50, 0);
    EXPECT_EQ(player.next_note, 2u);
    EXPECT_EQ(player.sounding.count, 0u);
    midi_player_destroy(&player);
}

TEST(MidiPlayback, ResetPlaysFromTheFirstNoteAgain) {
    Song song({note(0.1, 0.3, 40), note(0.2, 0.5, 41)});
    Playback playback(&song.song, 50);
    std::vector<std::vector<int>> first, second;
    for (int i = 0; i < 40; i++)
        first.push_back(playback.step());
    EXPECT_EQ(playback.player.next_note, 2u);
    // `render stop` / `update`: the frame number goes back to 0 and the player is reset.
    midi_player_reset(&playback.player);
    playback.frame = 0;
    for (int i = 0; i < 40; i++)
        second.push_back(playback.step());
    EXPECT_EQ(second, first);
    EXPECT_EQ(first[4], (std::vector<int>{40}));     // t = 0.1
    EXPECT_EQ(first[9], (std::vector<int>{40, 41})); // t = 0.2
    EXPECT_EQ(first[14], (std::vector<int>{41}));    // t = 0.3
    EXPECT_TRUE(first[24].empty());                  // t = 0.5
}
