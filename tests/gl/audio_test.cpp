// AudioBlock on a real context and audio capture against a real PulseAudio server.
#include "frame/audio_capture.h"
#include "gl/render_test_support.h"
#include "support/pulse_server.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string example_text() {
    return read_file_bytes(std::string(GLIMMERBOX_FIXTURE_DIR) +
                           "/../../examples/audio/spectrum.glsl");
}

// Shows entry i of AudioBlock as pixel i of a 64 x 1 float target, so the block can be read back
// through a shader.
const char* probe_shader() {
    return "#version 150\n"
           "layout(std140) uniform AudioBlock { vec4 spectrum[64]; };\n"
           "in vec3 in_Position;\nout vec2 uv;\n"
           "void vert() { uv = in_Position.xy * 0.5 + 0.5; gl_Position = vec4(in_Position, 1.0); "
           "}\n"
           "void frag() { gl_FragColor = spectrum[min(int(uv.x * 64.0), 63)]; }\n";
}

// What the pass drawing does for a pass whose program declares AudioBlock: binding point 0.
void bind_audio_block(GLuint program, UniformRange range) {
    GLuint index = glGetUniformBlockIndex(program, "AudioBlock");
    ASSERT_NE(index, GL_INVALID_INDEX);
    glUniformBlockBinding(program, index, 0);
    glBindBufferRange(GL_UNIFORM_BUFFER, 0, uniform_pool_get()->buffer, range.offset, range.size);
}

// Sets PULSE_SERVER for the test's lifetime and restores it afterwards.
class ScopedPulseServer {
  public:
    explicit ScopedPulseServer(const std::string& server) {
        if (const char* old = getenv("PULSE_SERVER")) {
            had_old_ = true;
            old_ = old;
        }
        setenv("PULSE_SERVER", server.c_str(), 1);
    }
    ~ScopedPulseServer() {
        if (had_old_) {
            setenv("PULSE_SERVER", old_.c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
    }

  private:
    bool had_old_ = false;
    std::string old_;
};

int64_t elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

} // namespace

using AudioBlockGl = RenderGl;

// The example draws entry k's x value as a bar in column k and the w curve as a white line.
TEST_F(AudioBlockGl, ExampleShaderDrawsBarsAndCurvesFromTheBlock) {
    std::string text = example_text();
    ASSERT_FALSE(text.empty());
    ShaderProgram program{};
    std::string messages;
    ASSERT_TRUE(render_test_build(&program, text, &messages)) << messages;

    Spectrum spectrum{};
    spectrum.block[4 * 10] = 1.6f; // x of entry 10: a bar to 0.8 of the height
    for (int k = 28; k < 36; k++)
        spectrum.block[4 * k + 3] = 1.205f; // w: a line through row 120
    UniformRange range = uniform_pool_alloc(AUDIO_BLOCK_BYTES);
    uniform_pool_upload(range.offset, AUDIO_BLOCK_BYTES, spectrum.block);

    RenderTarget target{};
    render_target_create(&target, 640, 200); // columns of 10 pixels
    bind_audio_block(program.program, range);
    render_test_draw(&target, program.program);

    std::array<float, 4> bar = render_test_read(&target, 105, 100);
    std::array<float, 4> above_bar = render_test_read(&target, 105, 180);
    std::array<float, 4> empty_column = render_test_read(&target, 205, 100);
    std::array<float, 4> on_w_line = render_test_read(&target, 320, 120);
    EXPECT_GT(bar[2], 0.8f);          // the bar's blue
    EXPECT_LT(above_bar[2], 0.1f);    // background
    EXPECT_LT(empty_column[2], 0.1f); // background
    EXPECT_GT(on_w_line[0], 0.8f);    // the white w curve
    EXPECT_GT(on_w_line[1], 0.8f);

    render_target_destroy(&target);
    uniform_pool_free(range);
    shader_program_destroy(&program);
    spectrum_release(&spectrum);
}

// With no server to reach, the start fails at once with its two messages.
TEST(AudioPulse, NoServerFailsQuickly) {
    TempDir dir;
    ScopedPulseServer env("unix:" + dir.file("nobody-listens"));
    AudioCapture capture{};
    std::string messages;
    print_set_capture(&messages);
    Clock::time_point start = Clock::now();
    bool bound = audio_capture_join(&capture, 1);
    int64_t took = elapsed_ms(start);
    EXPECT_FALSE(bound);
    EXPECT_FALSE(audio_capture_join(&capture, 1)); // the build gave up: no second attempt
    print_set_capture(nullptr);
    EXPECT_EQ(messages, "Initializing audio loopback...\nFailed to initialize audio loopback.\n");
    EXPECT_LT(took, 2500);
    audio_capture_release(&capture);
}

// A server that takes the connection but never answers costs at most about two seconds.
TEST(AudioPulse, SilentServerGivesUpAfterAboutTwoSeconds) {
#ifndef GLIMMERBOX_HAVE_PULSE
    GTEST_SKIP() << "built without PulseAudio";
#endif
    TempDir dir;
    std::string path = dir.file("silent");
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0); // connections wait in the backlog, never answered

    ScopedPulseServer env("unix:" + path);
    AudioCapture capture{};
    std::string messages;
    print_set_capture(&messages);
    Clock::time_point start = Clock::now();
    bool started = audio_capture_start(&capture);
    int64_t took = elapsed_ms(start);
    print_set_capture(nullptr);
    close(listener);
    EXPECT_FALSE(started);
    EXPECT_EQ(messages, "Initializing audio loopback...\nFailed to initialize audio loopback.\n");
    EXPECT_GE(took, 1500);
    EXPECT_LT(took, 2600);
    audio_capture_release(&capture);
}

// A tone played into a private server's default sink raises its coefficient in AudioBlock, read
// back through a shader; when the tone ends the values fall again.
TEST_F(AudioBlockGl, ToneIntoPrivateServerRaisesTheSpectrum) {
#ifndef GLIMMERBOX_HAVE_PULSE
    GTEST_SKIP() << "built without PulseAudio";
#endif
    PulseServer server;
    if (!server.started()) GTEST_SKIP() << "no private PulseAudio daemon: " << server.failure();
    ScopedPulseServer env(server.server());

    AudioCapture capture{};
    std::string messages;
    print_set_capture(&messages);
    bool bound = audio_capture_join(&capture, 1);
    if (bound) audio_capture_frame(&capture);
    print_set_capture(nullptr);
    ASSERT_TRUE(bound) << messages;
    EXPECT_EQ(messages.rfind("Initializing audio loopback...\nInitialized floating point audio "
                             "with buffer of ",
                             0),
              0u)
        << messages;
    EXPECT_NE(messages.find(", frequency of 48000 and 2 channels\n"), std::string::npos)
        << messages;
    EXPECT_EQ(capture.chunk_length, 960u);

    // Runs frames at about 60 per second for up to `ms`, until `done` holds.
    auto run_frames = [&](int ms, auto done) {
        Clock::time_point start = Clock::now();
        while (elapsed_ms(start) < ms) {
            if (audio_capture_join(&capture, 1)) audio_capture_frame(&capture);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return false;
    };
    auto x = [&](int k) { return capture.spectrum.block[4 * k]; };
    auto peak = [&]() {
        int best = 0;
        for (int k = 1; k < 64; k++)
            if (x(k) > x(best)) best = k;
        return best;
    };

    // The null sink plays silence: nothing rises.
    run_frames(300, [] { return false; });
    for (int k = 0; k < 64; k++)
        ASSERT_LT(x(k), 0.01f) << k;

    // 500 Hz is coefficient 20 (25 Hz per coefficient over a 20 ms chunk).
    ASSERT_TRUE(server.play_tone(500.0, 4.0, 0.5));
    bool rose = run_frames(3000, [&] { return x(peak()) > 0.5f && std::abs(peak() - 20) <= 2; });
    EXPECT_TRUE(rose) << "peak " << peak() << " x " << x(peak());
    float risen = x(peak());

    // The block the shader sees is the copy, uploaded whole.
    ShaderProgram program{};
    ASSERT_TRUE(render_test_build(&program, probe_shader()));
    RenderTarget target{};
    render_target_create(&target, 64, 1);
    UniformRange range = uniform_pool_alloc(AUDIO_BLOCK_BYTES);
    uniform_pool_upload(range.offset, AUDIO_BLOCK_BYTES, capture.spectrum.block);
    bind_audio_block(program.program, range);
    render_test_draw(&target, program.program);
    std::vector<float> seen(AUDIO_BLOCK_FLOATS);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glReadPixels(0, 0, 64, 1, GL_RGBA, GL_FLOAT, seen.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, render_target_current()->framebuffer);
    for (uint32_t i = 0; i < AUDIO_BLOCK_FLOATS; i++) {
        ASSERT_EQ(seen[i], capture.spectrum.block[i]) << i;
    }
    EXPECT_GT(seen[4 * 20], 0.0f);

    // Once the tone ends the values fall.
    server.stop_tone();
    bool fell = run_frames(3000, [&] { return x(peak()) < risen / 4; });
    EXPECT_TRUE(fell) << "x " << x(peak());

    render_target_destroy(&target);
    shader_program_destroy(&program);
    uniform_pool_free(range);
    audio_capture_release(&capture);
}
