// A MIDI file played along with the frames, through the real binary.
#include "support/midi_writer.h"
#include "support/session.h"

#include <chrono>
#include <gtest/gtest.h>

// Two notes at 120 beats a minute (no tempo event): key 60 for the first half second, key 64
// at velocity 64 for the second.
static std::string two_note_song() {
    MidiTrackWriter track;
    track.note_on(0, 0, 60, 127).note_off(96, 0, 60).note_on(0, 0, 64, 64).note_on(96, 0, 64, 0);
    track.end_of_track(192);
    return midi_file(0, 96, {track});
}

// Left half: the number of sounding notes, the first one's key and velocity. Right half: the
// frame number.
static std::string midi_shader() {
    return test_shader("layout(std140) uniform MidiBlock { vec4 notes[64]; int noteCount; };\n",
                       "vec3 midi = vec3(float(noteCount), notes[0].x, notes[0].y * 255.0);\n"
                       "vec3 f = vec3(float(frame & 255), float((frame >> 8) & 255), 0.0);\n"
                       "gl_FragColor = vec4((uv.x < 0.5 ? midi : f) / 255.0, 1.0);");
}

static void expect_notes(Session& s, int count, int key, int velocity, int frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    Rgba left = s.pixel(100, 300), right = s.pixel(700, 300);
    EXPECT_EQ(left.r, count);
    EXPECT_EQ(left.g, key);
    EXPECT_EQ(left.b, velocity);
    EXPECT_EQ(right.r, frame & 255);
    EXPECT_EQ(right.g, frame >> 8);
}

TEST(Midi, NotesReachTheShaderAndRestartWithRenderStop) {
    Session s;
    s.dir().write("song.mid", two_note_song());
    s.dir().write("midi.glsl", midi_shader());
    ASSERT_TRUE(s.start({"console", "song.mid"}));
    EXPECT_NE(s.output().find("2 notes, 1 instruments"), std::string::npos) << s.output();
    ASSERT_TRUE(s.command("shader 0 midi.glsl", "Pass 0 is using shader"));
    // Frame 0 plays at 1/50 s: the first note.
    expect_notes(s, 1, 60, 255, 0);
    // Frame 30 plays at 0.62 s: the second note.
    for (int i = 0; i < 29; i++)
        s.send("render once");
    ASSERT_TRUE(s.command("render", "Rendering: Off, Frame: 30.\n"));
    expect_notes(s, 1, 64, 129, 30);
    // Past the end nothing sounds.
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    s.process().drain(1500);
    ASSERT_TRUE(s.command("render pause", "Rendering: Off"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_EQ(s.pixel(100, 300).r, 0);
    // Stopping rewinds the song to its first note.
    ASSERT_TRUE(s.command("render stop", "Rendering: Off, Frame: 0.\n"));
    expect_notes(s, 1, 60, 255, 0);
    EXPECT_EQ(s.stop(), 0);
}

TEST(Midi, StartFrameCatchesUpAndShowsInTheFrameBlock) {
    Session s;
    s.dir().write("song.mid", two_note_song());
    s.dir().write("midi.glsl", midi_shader());
    ASSERT_TRUE(s.start({"noconsole-not", "song.mid", "0", "0", "30"}));
    ASSERT_TRUE(s.command("render", "Rendering: Off, Frame: 30.\n"));
    ASSERT_TRUE(s.command("shader 0 midi.glsl", "Pass 0 is using shader"));
    expect_notes(s, 1, 64, 129, 30);
    EXPECT_EQ(s.stop(), 0);
}

TEST(Midi, AnUnreadableFileEndsTheProgramBeforeAnyWindow) {
    Session s;
    auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.start({"console", "missing.mid"}, false));
    EXPECT_EQ(s.process().wait_exit(10000), 1);
    auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, std::chrono::milliseconds(2500));
    // No window, so no banner: the message is all it printed.
    EXPECT_EQ(s.output(), "Failed to load midi file.\n");
}
