// The frame's pass drawing on a real context: which of its two targets a sampled pass draws into
// and which ones the passes read, frame after frame.
#include "frame/audio_capture.h"
#include "gl/pass_test_support.h"
#include "support/audio_loopback_scripted.h"

namespace {

const char* frame_block_text =
    "layout(std140) uniform GlimmerboxBlock { vec2 mouse; float click; float down; "
    "vec2 resolution; int frame; int framerate; };\n";

// Pass 0 writes the frame number and what pass 1 drew (a later pass: its previous frame); pass 1
// writes what pass 0 drew this frame, what it drew itself the frame before, and the value pass 0
// read from it.
std::string first_pass() {
    return std::string("#version 150\nuniform sampler2D Buffer1;\n") + frame_block_text +
           render_test_vertex() +
           "void frag() {\n"
           "    float later = texelFetch(Buffer1, ivec2(0), 0).r;\n"
           "    gl_FragColor = vec4(float(frame) / 255.0, later, 0.0, 1.0);\n"
           "}\n";
}

std::string second_pass() {
    return std::string("#version 150\nuniform sampler2D Buffer0;\nuniform sampler2D Buffer1;\n") +
           render_test_vertex() +
           "void frag() {\n"
           "    vec4 earlier = texelFetch(Buffer0, ivec2(0), 0);\n"
           "    vec4 self = texelFetch(Buffer1, ivec2(0), 0);\n"
           "    gl_FragColor = vec4(earlier.r, self.r, earlier.g, 1.0);\n"
           "}\n";
}

} // namespace

class PassesGl : public PassGl {
  protected:
    void TearDown() override {
        for (uint32_t i = 0; i < app.shader_path_list.count; i++)
            dynarray_destroy(dynarray_at<DynArray>(&app.shader_path_list, i));
        dynarray_destroy(&app.shader_path_list);
        PassGl::TearDown();
    }

    // Builds the passes from the files, as start-up does.
    void build(const std::vector<std::string>& paths) {
        app.shader_path_list = dynarray_make(sizeof(DynArray));
        for (const std::string& path : paths) {
            DynArray text = dynarray_make(1);
            dynarray_append(&text, path.data(), uint32_t(path.size()));
            dynarray_append(&app.shader_path_list, &text, 1);
        }
        dynarray_destroy(&app.passes);
        passes_build(&app);
    }
};

// Each frame a sampled pass draws into the other target of its pair; a pass reads this frame's
// output of the passes before it and the previous frame's output of itself and the passes after
// it. With the parity wrong on either side, a value would lag or lead by one frame.
TEST_F(PassesGl, SampledPassesAlternateTargetsAndReadTheRightFrame) {
    dir.write("first.glsl", first_pass());
    dir.write("second.glsl", second_pass());
    build({"first.glsl", "second.glsl"});
    ASSERT_EQ(app.sampled_mask, 3u) << messages;
    ASSERT_NE(pass(0)->shader_program, nullptr) << messages;
    ASSERT_NE(pass(1)->shader_program, nullptr) << messages;
    ASSERT_EQ(app.frame_block.frame, 0);

    for (int frame = 0; frame < 4; frame++) {
        SCOPED_TRACE(frame);
        // What the window shows is pass 1's output, copied from its target.
        Rgba8 shown = draw_and_read(0, 0);
        int previous = frame == 0 ? 0 : frame - 1;
        EXPECT_EQ(shown, (Rgba8{uint8_t(frame), uint8_t(previous), uint8_t(previous), 255}));
        // This frame went into target 2i + parity of the advanced counter.
        uint32_t drawn = 2 * 1 + frame_parity(app.frame_block.frame);
        EXPECT_EQ(render_target_current(), dynarray_at<RenderTarget>(&app.render_targets, drawn));
    }
    EXPECT_EQ(app.frame_block.frame, 4);
}

// A sampler at location 0 is as present as any other: with "Buffer0" the only uniform of the
// second pass (the driver puts it at 0), the first pass still draws into its targets and the
// second shows what it drew.
TEST_F(PassesGl, ABufferSamplerAtLocationZeroMakesItsPassSampled) {
    dir.write("colour.glsl", std::string("#version 150\n") + render_test_vertex() +
                                 "void frag() { gl_FragColor = vec4(0.2, 0.4, 0.6, 1.0); }\n");
    dir.write("show.glsl",
              std::string("#version 150\nuniform sampler2D Buffer0;\n") + render_test_vertex() +
                  "void frag() { gl_FragColor = texelFetch(Buffer0, ivec2(0), 0); }\n");
    build({"colour.glsl", "show.glsl"});
    ASSERT_NE(pass(1)->shader_program, nullptr) << messages;
    ASSERT_EQ(glGetUniformLocation(pass(1)->shader_program->program, "Buffer0"), 0);
    EXPECT_EQ(pass(1)->buffer_locations[0], 0);
    EXPECT_EQ(app.sampled_mask, 1u);
    EXPECT_EQ(draw_and_read(0, 0), (Rgba8{51, 102, 153, 255}));
}

namespace {

std::string audio_pass() {
    return std::string(
               "#version 150\nlayout(std140) uniform AudioBlock { vec4 spectrum[64]; };\n") +
           render_test_vertex() +
           "void frag() { gl_FragColor = vec4(spectrum[1].x, 0.0, 0.0, 1.0); }\n";
}

std::string plain_pass() {
    return std::string("#version 150\n") + render_test_vertex() +
           "void frag() { gl_FragColor = vec4(0.5); }\n";
}

const char* const audio_failed =
    "Initializing audio loopback...\nFailed to initialize audio loopback.\n";

} // namespace

class PassesAudioGl : public PassesGl {
  protected:
    void SetUp() override {
        PassesGl::SetUp();
        app.audio.loopback = &scripted.ops;
        scripted.format = scripted_format(AUDIO_FORMAT_IEEE_FLOAT, 1, 48000, 32);
        dir.write("plain.glsl", plain_pass());
        dir.write("audio.glsl", audio_pass());
    }
    void TearDown() override {
        if (app.audio_range.size != 0) uniform_pool_free(app.audio_range);
        audio_capture_release(&app.audio);
        PassesGl::TearDown();
    }
    // One 20 ms chunk of a loud mono ramp.
    void push_chunk() {
        std::vector<float> samples(960);
        for (uint32_t i = 0; i < samples.size(); i++)
            samples[i] = float(i % 96) / 48.0f - 1.0f;
        scripted.push_float(samples, 1);
    }
    ScriptedLoopback scripted;
};

// Before any pass draws, each drawn pass whose program declares AudioBlock may start capture, in
// drawing order; a failed start drops that build of the program until it is rebuilt, while the
// other passes still try. A frame that draws a served pass takes exactly one packet, however many
// passes read the block, and the block in the pool is the capture's copy.
TEST_F(PassesAudioGl, CaptureStartsForDeclaringPassesAndStepsOncePerFrame) {
    scripted.fail_open = true;
    build({"plain.glsl", "audio.glsl", "audio.glsl", "missing.glsl"});
    ASSERT_NE(pass(1)->audio_block_index, GL_INVALID_INDEX) << messages;
    messages.clear();
    render_frame(&app);
    EXPECT_EQ(scripted.open_calls, 2);
    EXPECT_EQ(messages, std::string(audio_failed) + audio_failed);
    render_frame(&app); // both builds gave up
    EXPECT_EQ(scripted.open_calls, 2);
    EXPECT_EQ(scripted.get_calls, 0);

    // Pass 2 rebuilt, the audio system answering: it starts capture and takes the frame's packet;
    // pass 1 stays dropped.
    scripted.fail_open = false;
    load("audio.glsl", 2);
    push_chunk();
    push_chunk();
    render_frame(&app);
    EXPECT_EQ(scripted.open_calls, 3);
    EXPECT_EQ(scripted.get_calls, 1);
    EXPECT_FALSE(audio_capture_serves(&app.audio, pass(1)->build));
    EXPECT_TRUE(audio_capture_serves(&app.audio, pass(2)->build));
    load("audio.glsl", 1); // rebuilt: served from now on, capture already running
    render_frame(&app);
    EXPECT_EQ(scripted.open_calls, 3);
    EXPECT_EQ(scripted.get_calls, 2);
    EXPECT_TRUE(audio_capture_serves(&app.audio, pass(1)->build));
    std::vector<float> seen(AUDIO_BLOCK_FLOATS);
    glGetBufferSubData(GL_UNIFORM_BUFFER, app.audio_range.offset, AUDIO_BLOCK_BYTES, seen.data());
    EXPECT_GT(app.audio.spectrum.block[4], 0.0f);
    EXPECT_EQ(memcmp(seen.data(), app.audio.spectrum.block, AUDIO_BLOCK_BYTES), 0);

    // Without a pass that reads the block, frames take no packet.
    load("plain.glsl", 1);
    load("plain.glsl", 2);
    render_frame(&app);
    EXPECT_EQ(scripted.get_calls, 2);
    EXPECT_EQ(messages.find("Initialized"), messages.rfind("Initialized")); // one start line
}

// A start that fails for one pass and succeeds for a later one in the same frame still gives that
// frame its packet.
TEST_F(PassesAudioGl, StartFailingThenSucceedingInOneFrameTakesThePacket) {
    scripted.fail_opens = 1;
    build({"audio.glsl", "audio.glsl"});
    push_chunk();
    render_frame(&app);
    EXPECT_EQ(scripted.open_calls, 2);
    EXPECT_EQ(scripted.get_calls, 1);
    EXPECT_FALSE(audio_capture_serves(&app.audio, pass(0)->build));
    EXPECT_TRUE(audio_capture_serves(&app.audio, pass(1)->build));
    EXPECT_GT(app.audio.spectrum.block[4], 0.0f);
}

// A fresh start's zeroed block goes up in its first frame: the range it takes may hold what a
// freed block left there, and no packet may come for a while. The range is taken once.
TEST_F(PassesAudioGl, StartUploadsTheZeroedBlockIntoAFreshRange) {
    std::vector<float> junk(AUDIO_BLOCK_FLOATS, 3.0f);
    UniformRange freed = uniform_pool_alloc(AUDIO_BLOCK_BYTES);
    uniform_pool_upload(freed.offset, AUDIO_BLOCK_BYTES, junk.data());
    uniform_pool_free(freed);
    build({"audio.glsl"});
    std::vector<UniformRange> before = pool_ranges();
    render_frame(&app);
    ASSERT_TRUE(app.audio.ready) << messages;
    EXPECT_EQ(pool_ranges().size(), before.size() + 1);
    EXPECT_EQ(app.audio_range.offset, freed.offset);
    EXPECT_GE(app.audio_range.size, AUDIO_BLOCK_BYTES);
    std::vector<float> seen(AUDIO_BLOCK_FLOATS, -1.0f);
    glGetBufferSubData(GL_UNIFORM_BUFFER, app.audio_range.offset, AUDIO_BLOCK_BYTES, seen.data());
    EXPECT_EQ(seen, std::vector<float>(AUDIO_BLOCK_FLOATS, 0.0f));
    render_frame(&app);
    EXPECT_EQ(pool_ranges().size(), before.size() + 1);
}

// MidiBlock in the frame: with a playing song start-up takes its range (catching up to the start
// frame), and each frame uploads the block of the frame's time before the passes draw.
TEST_F(PassesGl, MidiBlockIsTakenAtStartAndUploadedEachFrame) {
    midi_song_destroy(&app.song);
    app.song = midi_song_none();
    MidiNote notes[] = {{0.0, 0.5, 60, 1.0f, 0}, {0.2, 3.0, 64, 0.5f, 2}};
    dynarray_append(&app.song.notes, notes, 2);
    app.song.runtime = 5.0f;
    app.frame_block.frame = 15; // the start frame: one second at 15 frames a second
    app.settings.framerate = 15;
    std::vector<UniformRange> before = pool_ranges();
    frame_midi_start(&app);
    EXPECT_EQ(pool_ranges().size(), before.size() + 1);
    EXPECT_EQ(app.midi_range.size % 16, 0u);
    EXPECT_GE(app.midi_range.size, MIDI_BLOCK_SIZE);
    EXPECT_EQ(app.midi_player.next_note, 2u); // both notes came during the catch-up

    render_frame(&app); // frame 15: t = 16 / 15 s, only the second note sounds
    uint8_t expected[MIDI_BLOCK_SIZE];
    midi_block_compose(&app.midi_player, &app.song, 16.0 / 15.0, expected);
    std::vector<uint8_t> seen(MIDI_BLOCK_SIZE);
    glGetBufferSubData(GL_UNIFORM_BUFFER, app.midi_range.offset, MIDI_BLOCK_SIZE, seen.data());
    EXPECT_EQ(memcmp(seen.data(), expected, MIDI_BLOCK_SIZE), 0);
    int32_t count = -1;
    memcpy(&count, seen.data() + MIDI_BLOCK_COUNT_OFFSET, 4);
    EXPECT_EQ(count, 1);
    uniform_pool_free(app.midi_range);
}

// Without a playing song no range is taken and nothing is uploaded.
TEST_F(PassesGl, NoSongTakesNoMidiRange) {
    app.frame_block.frame = 100;
    std::vector<UniformRange> before = pool_ranges();
    frame_midi_start(&app);
    render_frame(&app);
    EXPECT_EQ(pool_ranges(), before);
    EXPECT_EQ(app.midi_range.size, 0u);
    EXPECT_EQ(app.midi_player.next_note, 0u);
}

// A block that stops being served reads zeros again, not the binding point it had: the next draw
// gives that point to another block of the pass. Here AudioBlock loses its capture (as when a song
// gives way to a loopback that failed for this program) while an option block stays.
TEST_F(PassesAudioGl, ABlockNoLongerServedReadsZerosNotAnotherBlock) {
    dir.write("both.glsl",
              std::string("#version 150\n"
                          "layout(std140) uniform AudioBlock { vec4 spectrum[64]; };\n"
                          "layout(std140) uniform Params { vec4 tint; };\n") +
                  render_test_vertex() +
                  "void frag() { gl_FragColor = vec4(spectrum[0].x, tint.y, 0.0, 1.0); }\n");
    build({"both.glsl"});
    merge("{Params:[0.75,0.5,0.0,0.0]}", 0);
    ASSERT_NE(pass(0)->audio_block_index, GL_INVALID_INDEX) << messages;
    Rgba8 served = draw_and_read(0, 0);
    ASSERT_TRUE(audio_capture_serves(&app.audio, pass(0)->build)) << messages;
    EXPECT_EQ(served.r, 0); // a silent capture
    EXPECT_NEAR(served.g, 128, 1);

    app.audio.ready = false;
    scripted.fail_open = true;
    Rgba8 left = draw_and_read(0, 0);
    ASSERT_FALSE(audio_capture_serves(&app.audio, pass(0)->build));
    EXPECT_EQ(left.r, 0) << "AudioBlock reads the option block's numbers";
    EXPECT_NEAR(left.g, 128, 1);
}
