#include "formats/midi.h"
#include "frame/midi_player.h"
#include "gl/render_test_support.h"
#include "support/temp_dir.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Shows entry i of MidiBlock as pixel i of a 65 x 1 float target, and the count as pixel 64.
std::string probe_shader() {
    return std::string("#version 150\n"
                       "layout(std140) uniform MidiBlock { vec4 notes[64]; int noteCount; };\n") +
           render_test_vertex() +
           "void frag() {\n"
           "    int i = int(uv.x * 65.0);\n"
           "    gl_FragColor = i < 64 ? notes[i] : vec4(float(noteCount));\n"
           "}\n";
}

struct Song {
    MidiSong song = midi_song_none();
    explicit Song(const std::vector<MidiNote>& notes) {
        for (const MidiNote& note : notes)
            dynarray_append(&song.notes, &note, 1);
        song.runtime = 5.0f;
    }
    ~Song() { midi_song_destroy(&song); }
};

// What the frame does with the player's block: uploads it into its range of the pool.
void upload(const MidiPlayer* player, UniformRange range) {
    uniform_pool_upload(range.offset, MIDI_BLOCK_SIZE, player->block);
}

void bind_and_draw(UniformRange range, const ShaderProgram* program, RenderTarget* target) {
    GLuint index = glGetUniformBlockIndex(program->program, "MidiBlock");
    ASSERT_NE(index, GL_INVALID_INDEX);
    uniform_pool_bind_range(program->program, index, 0, range.offset, range.size);
    render_test_draw(target, program->program);
}

} // namespace

using MidiBlockGl = RenderGl;

// A frame's update and upload reach the shader: every entry and the count, as composed.
TEST_F(MidiBlockGl, FrameUploadReachesTheShader) {
    Song song({MidiNote{0.5, 2.0, 60, 1.0f, 0}, MidiNote{0.75, 1.5, 64, 0.5f, 2},
               MidiNote{3.0, 4.0, 67, 0.25f, 1}});
    MidiPlayer player = midi_player_make();
    UniformRange range = uniform_pool_alloc(MIDI_BLOCK_SIZE);
    ASSERT_TRUE(midi_player_frame(&player, &song.song, 49, 50, 0, false)); // t = 1.0
    upload(&player, range);

    ShaderProgram program{};
    std::string messages;
    ASSERT_TRUE(render_test_build(&program, probe_shader(), &messages)) << messages;
    RenderTarget target{};
    render_target_create(&target, 65, 1);
    bind_and_draw(range, &program, &target);

    std::vector<float> seen(65 * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glReadPixels(0, 0, 65, 1, GL_RGBA, GL_FLOAT, seen.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, render_target_current()->framebuffer);
    const float expected[2][4] = {{60, 1.0f, 0, 0.5f}, {64, 0.5f, 2, 0.25f}};
    for (int i = 0; i < 2; i++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(seen[4 * i + c], expected[i][c]) << i << " " << c;
    EXPECT_EQ(seen[4 * 64], 2.0f);

    // Later frames overwrite the same range: at t = 3.0 only the third note sounds.
    ASSERT_TRUE(midi_player_frame(&player, &song.song, 149, 50, 0, false));
    upload(&player, range);
    render_test_draw(&target, program.program);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glReadPixels(0, 0, 65, 1, GL_RGBA, GL_FLOAT, seen.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, render_target_current()->framebuffer);
    EXPECT_EQ(seen[0], 67.0f);
    EXPECT_EQ(seen[3], 0.0f);
    EXPECT_EQ(seen[4 * 64], 1.0f);

    render_target_destroy(&target);
    shader_program_destroy(&program);
    uniform_pool_free(range);
    midi_player_destroy(&player);
}

// The example piano roll lights the sounding key in its instrument's colour and raises a bar
// over it; other keys stay idle.
TEST_F(MidiBlockGl, ExampleShaderLightsTheSoundingKey) {
    std::string text = read_file_bytes(std::string(GLIMMERBOX_FIXTURE_DIR) +
                                       "/../../examples/midi/piano_roll.glsl");
    ASSERT_FALSE(text.empty());
    ShaderProgram program{};
    std::string messages;
    ASSERT_TRUE(render_test_build(&program, text, &messages)) << messages;

    Song song({MidiNote{0.0, 5.0, 60, 1.0f, 0}});
    MidiPlayer player = midi_player_make();
    UniformRange range = uniform_pool_alloc(MIDI_BLOCK_SIZE);
    ASSERT_TRUE(midi_player_frame(&player, &song.song, 0, 1, 0, false)); // t = 1: held 1 s
    upload(&player, range);

    RenderTarget target{};
    render_target_create(&target, 880, 200); // 88 keys of 10 pixels from key 21
    bind_and_draw(range, &program, &target);
    int key_60 = (60 - 21) * 10 + 5, key_62 = (62 - 21) * 10 + 5;
    std::array<float, 4> lit_key = render_test_read(&target, key_60, 10);
    std::array<float, 4> idle_key = render_test_read(&target, key_62, 10);
    std::array<float, 4> bar = render_test_read(&target, key_60, 60); // bar up to y = 82
    std::array<float, 4> above_bar = render_test_read(&target, key_60, 150);
    EXPECT_GT(lit_key[0], 0.9f); // instrument 0 is red
    EXPECT_LT(lit_key[1], 0.5f);
    render_test_expect_pixel(idle_key, {0.85f, 0.85f, 0.85f, 1.0f});
    EXPECT_GT(bar[0], 0.5f);
    EXPECT_GT(bar[0], 2 * bar[1]);
    EXPECT_LT(above_bar[0], 0.2f);

    render_target_destroy(&target);
    shader_program_destroy(&program);
    uniform_pool_free(range);
    midi_player_destroy(&player);
}
