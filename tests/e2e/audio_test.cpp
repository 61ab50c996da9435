// Audio loopback through the real binary: a tone played into a private PulseAudio daemon shows up
// in AudioBlock as a shader draws it, capture survives the daemon's restart and follows the
// default sink, and without a server the pass is drawn all the same.
#include "support/pulse_server.h"
#include "support/session.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char failed_messages[] =
    "Initializing audio loopback...\nFailed to initialize audio loopback.\n";
const char lost_line[] = "Audio loopback lost; trying again every 2 seconds.\n";
const char started_messages[] =
    "Initializing audio loopback...\nInitialized floating point audio with buffer of ";

// 640 x 200: each of the 64 entries gets a column of 10 pixels.
const int window_width = 640;
const int window_height = 200;

const char audio_block[] = "layout(std140) uniform AudioBlock { vec4 bins[64]; };\n"
                           // The colour of entry k at k / 64 across the window: red is the entry's
                           // x / 2, green its w / 2, blue a constant.
                           "vec4 entry_colour(float x) {\n"
                           "    vec4 v = clamp(bins[min(int(x * 64.0), 63)] * 0.5, 0.0, 1.0);\n"
                           "    return vec4(v.x, v.w, 0.5, 1.0);\n"
                           "}\n";

// The block's entries as columns, under a plain yellow strip (the top tenth): neither the strip
// nor the blue depends on the block.
std::string block_shader() {
    return test_shader(audio_block, "gl_FragColor = uv.y > 0.9 ? vec4(1.0, 1.0, 0.0, 1.0) : "
                                    "entry_colour(uv.x);");
}

// The middle of entry k's column.
int column_x(int k) {
    return k * (window_width / 64) + window_width / 128;
}
const int probe_y = window_height / 3; // a row below the yellow strip

// Sets PULSE_SERVER for the test's lifetime, so the binary started meanwhile inherits it.
class ScopedPulseServerEnv {
  public:
    explicit ScopedPulseServerEnv(const std::string& server) {
        if (const char* old = getenv("PULSE_SERVER")) {
            had_old_ = true;
            old_ = old;
        }
        setenv("PULSE_SERVER", server.c_str(), 1);
    }
    ~ScopedPulseServerEnv() {
        if (had_old_) {
            setenv("PULSE_SERVER", old_.c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
    }
    ScopedPulseServerEnv(const ScopedPulseServerEnv&) = delete;
    ScopedPulseServerEnv& operator=(const ScopedPulseServerEnv&) = delete;

  private:
    bool had_old_ = false;
    std::string old_;
};

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// The entry whose red is highest in the last capture.
int brightest_column(const Session& s) {
    int best = 0;
    for (int k = 1; k < 64; k++)
        if (s.pixel(column_x(k), probe_y).r > s.pixel(column_x(best), probe_y).r) best = k;
    return best;
}

// Captures every 100 ms for up to `ms` until `done` holds for the capture.
template <typename Done> bool capture_until(Session* s, int ms, Done done) {
    Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(ms)) {
        if (!s->capture_still(nullptr, nullptr, nullptr)) return false;
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The frame number that the `render` query reports; -1 when it gives none.
int frame_now(Session* s) {
    std::string answer = s->output_of("render");
    size_t at = answer.find("Frame: ");
    return at == std::string::npos ? -1 : atoi(answer.c_str() + at + 7);
}

// Waits until the frame counter has passed `frames` (rendering on). The first frames drawn into a
// window that was just resized can be lost to the resize, leaving a black capture; later ones
// are kept.
bool frames_past(Session* s, int frames) {
    Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(10000)) {
        if (frame_now(s) > frames) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Why a tone cannot reach the binary here; empty when it can.
std::string why_no_tone(const PulseServer& server) {
#ifndef GLIMMERBOX_HAVE_PULSE
    return "built without PulseAudio";
#endif
    return server.started() ? "" : "no private audio server: " + server.failure();
}

// The tests that depend on how the server behaves run against PulseAudio and against PipeWire's
// PulseAudio service alike: same bins, same decay, same recovery.
class AudioServerE2e : public ::testing::TestWithParam<AudioServerKind> {};

} // namespace

void PrintTo(AudioServerKind kind, std::ostream* out) {
    *out << (kind == AudioServerKind::PipeWire ? "PipeWire" : "PulseAudio");
}

namespace {

std::string server_name(const ::testing::TestParamInfo<AudioServerKind>& info) {
    return info.param == AudioServerKind::PipeWire ? "PipeWire" : "PulseAudio";
}

// Starts the binary at 640 x 200 with `shader` as pass 0.
bool start_with_shader(Session* s, const std::string& shader_path) {
    return s->start() &&
           s->command("windowWidth " + std::to_string(window_width),
                      "Window width is " + std::to_string(window_width) + ".\n") &&
           s->command("windowHeight " + std::to_string(window_height),
                      "Window height is " + std::to_string(window_height) + ".\n") &&
           s->command("shader 0 " + shader_path, "Pass 0 is using shader");
}

} // namespace

// 500 Hz lands on entry 20: a 20 ms chunk makes each cosine coefficient 25 Hz wide.
TEST_P(AudioServerE2e, ToneRaisesItsEntryInTheCapture) {
    PulseServer server(GetParam());
    std::string skip = why_no_tone(server);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ScopedPulseServerEnv env(server.server());

    Session s;
    s.dir().write("block.glsl", block_shader());
    ASSERT_TRUE(start_with_shader(&s, "block.glsl"));
    // Loading the shader does not start capture; the first drawn frame does.
    EXPECT_EQ(s.output().find("audio"), std::string::npos) << s.output();
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    ASSERT_TRUE(s.wait_for(started_messages, 5000)) << s.output();
    ASSERT_TRUE(s.wait_for(", frequency of 48000 and 2 channels\n", 1000)) << s.output();

    // The null sink plays silence: the block stays at zero.
    ASSERT_TRUE(frames_past(&s, 30));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    int before = s.pixel(column_x(20), probe_y).r;
    EXPECT_LE(before, 2);
    EXPECT_EQ(s.pixel(column_x(20), probe_y).b, 128);
    EXPECT_EQ(s.pixel(column_x(20), window_height - 5).g, 255); // the yellow strip

    // Which of entries 19, 20 and 21 is highest depends on the tone's phase in the chunk (each
    // chunk holds exactly ten periods, so the phase stays put); entry 20 itself reaches at least
    // x = 0.63 and the highest of the three at least 1.75. The smoothest curve, w, peaks at entry
    // 20 whatever the phase.
    ASSERT_TRUE(server.play_tone(500.0, 10.0, 0.5));
    auto red = [&](int k) { return s.pixel(column_x(k), probe_y).r; };
    auto green = [&](int k) { return s.pixel(column_x(k), probe_y).g; };
    bool rose = capture_until(&s, 5000, [&] {
        return red(20) > before + 50 && std::max({red(19), red(20), red(21)}) > 200 &&
               std::abs(brightest_column(s) - 20) <= 1 && green(20) > green(5) + 20 &&
               green(20) > green(50) + 20;
    });
    EXPECT_TRUE(rose) << "red of entries 19, 20, 21: " << red(19) << " " << red(20) << " "
                      << red(21) << "; brightest entry " << brightest_column(s)
                      << "; green of entries 5, 20, 50: " << green(5) << " " << green(20) << " "
                      << green(50);
    EXPECT_EQ(s.pixel(column_x(20), probe_y).b, 128);
    int risen = s.pixel(column_x(20), probe_y).r;

    // Once the tone ends the sink is silent again and the entry falls.
    server.stop_tone();
    bool fell =
        capture_until(&s, 5000, [&] { return s.pixel(column_x(20), probe_y).r < risen / 4; });
    EXPECT_TRUE(fell) << "entry 20 red " << s.pixel(column_x(20), probe_y).r;

    // Capture started once for the run.
    EXPECT_EQ(count_of(s.output(), "Initializing audio loopback...\n"), 1u) << s.output();
    EXPECT_EQ(s.stop(), 0);
}

// The example shader draws entry k's x as a blue bar in column k.
TEST(AudioE2e, ExampleSpectrumShowsTheToneAsABar) {
    PulseServer server;
    std::string skip = why_no_tone(server);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ScopedPulseServerEnv env(server.server());

    Session s;
    ASSERT_TRUE(start_with_shader(&s, std::string(GLIMMERBOX_SOURCE_DIR) +
                                          "/examples/audio/spectrum.glsl"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    ASSERT_TRUE(s.wait_for(started_messages, 5000)) << s.output();
    // Before the tone: no bars, only the dark background (0.04, 0.04, 0.06).
    ASSERT_TRUE(frames_past(&s, 30));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_EQ(s.pixel(column_x(20), 10).r, 10);
    EXPECT_EQ(s.pixel(column_x(20), 10).b, 15);

    // A value of 2 reaches the top: at row 150 only a value above 1.5 shows a bar (blue 0.9),
    // which the tone gives to one of entries 19 to 21 whatever its phase and to no entry far
    // from it (background blue 0.06).
    const int row = 150;
    auto blue = [&](int k) { return s.pixel(column_x(k), row).b; };
    ASSERT_TRUE(server.play_tone(500.0, 10.0, 0.5));
    bool bar = capture_until(&s, 5000, [&] {
        return std::max({blue(19), blue(20), blue(21)}) > 200;
    });
    EXPECT_TRUE(bar) << "blue of entries 19, 20, 21: " << blue(19) << " " << blue(20) << " "
                     << blue(21);
    EXPECT_LT(blue(5), 40);
    EXPECT_LT(blue(50), 40);
    EXPECT_EQ(s.stop(), 0);
}

// Two passes that declare the block in one frame see the same contents: pass 1 shows its own view
// of the block in the lower half and pass 0's, drawn earlier in the same frame, in the upper.
TEST(AudioE2e, TwoPassesSeeTheSameBlock) {
    PulseServer server;
    std::string skip = why_no_tone(server);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ScopedPulseServerEnv env(server.server());

    Session s;
    s.dir().write("block.glsl", block_shader());
    s.dir().write("both.glsl",
                  test_shader(std::string(audio_block) + "uniform sampler2D Buffer0;\n",
                              "gl_FragColor = uv.y < 0.5 ? entry_colour(uv.x)\n"
                              "                          : texture(Buffer0, vec2(uv.x, 0.25));"));
    ASSERT_TRUE(start_with_shader(&s, "block.glsl"));
    ASSERT_TRUE(s.command("shader 1 both.glsl", "Pass 1 is using shader"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    ASSERT_TRUE(s.wait_for(started_messages, 5000)) << s.output();
    ASSERT_TRUE(server.play_tone(500.0, 10.0, 0.5));
    auto lower = [&](int k) { return s.pixel(column_x(k), window_height / 4); };
    auto upper = [&](int k) { return s.pixel(column_x(k), window_height * 3 / 4); };
    ASSERT_TRUE(capture_until(&s, 5000, [&] {
        return std::max({lower(19).r, lower(20).r, lower(21).r}) > 200;
    }));
    for (int k = 0; k < 64; k++) {
        EXPECT_EQ(lower(k).r, upper(k).r) << k;
        EXPECT_EQ(lower(k).g, upper(k).g) << k;
        EXPECT_EQ(upper(k).b, 128) << k;
    }
    EXPECT_EQ(count_of(s.output(), "Initializing audio loopback...\n"), 1u) << s.output();
    EXPECT_EQ(s.stop(), 0);
}

// The audio server restarts while a tone plays: one line says the stream is lost, the entry falls
// as on silence while frames go on, and once the server is back capture reconnects by itself and
// the tone shows again, with no further message about the outage.
TEST_P(AudioServerE2e, ServerRestartIsReportedAndTheSpectrumComesBack) {
    PulseServer server(GetParam());
    std::string skip = why_no_tone(server);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ScopedPulseServerEnv env(server.server());

    Session s;
    s.dir().write("block.glsl", block_shader());
    ASSERT_TRUE(start_with_shader(&s, "block.glsl"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    ASSERT_TRUE(s.wait_for(started_messages, 5000)) << s.output();
    ASSERT_TRUE(server.play_tone(500.0, 10.0, 0.5));
    auto red = [&](int k) { return s.pixel(column_x(k), probe_y).r; };
    auto tone_red = [&] { return std::max({red(19), red(20), red(21)}); };
    ASSERT_TRUE(capture_until(&s, 5000, [&] { return tone_red() > 200; }));

    server.stop();
    ASSERT_TRUE(s.wait_for(lost_line)) << s.output();
    bool fell = capture_until(&s, 5000, [&] { return tone_red() <= 2; });
    EXPECT_TRUE(fell) << "red of entries 19 to 21 after the server went: " << tone_red();
    int frame = frame_now(&s);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(frame_now(&s), frame + 5);

    ASSERT_TRUE(server.restart()) << server.failure();
    ASSERT_TRUE(s.wait_for(", frequency of 48000 and 2 channels\n")) << s.output();
    ASSERT_TRUE(server.play_tone(500.0, 10.0, 0.5));
    bool back = capture_until(&s, 5000, [&] { return tone_red() > 200; });
    EXPECT_TRUE(back) << "red of entries 19 to 21 after the restart: " << tone_red();

    EXPECT_EQ(count_of(s.output(), lost_line), 1u) << s.output();
    EXPECT_EQ(count_of(s.output(), "Initializing audio loopback...\n"), 1u) << s.output();
    EXPECT_EQ(count_of(s.output(), "Initialized floating point audio"), 2u) << s.output();
    EXPECT_EQ(count_of(s.output(), failed_messages), 0u) << s.output();
    EXPECT_EQ(s.stop(), 0);
}

// A new default sink: capture moves to its monitor without a message about a loss, and a tone
// played into the new sink shows in the block. When that sink is removed, capture goes back to
// the sink that is the default again.
TEST_P(AudioServerE2e, CaptureFollowsTheDefaultSinkAndItsRemoval) {
    PulseServer server(GetParam());
    std::string skip = why_no_tone(server);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ScopedPulseServerEnv env(server.server());

    Session s;
    s.dir().write("block.glsl", block_shader());
    ASSERT_TRUE(start_with_shader(&s, "block.glsl"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    ASSERT_TRUE(s.wait_for(", frequency of 48000 and 2 channels\n", 5000)) << s.output();

    // The second sink runs at 44100 Hz, so its stream is told apart by its own line.
    std::string module;
    ASSERT_TRUE(server.pactl({"load-module", "module-null-sink", "sink_name=glimmerbox_second",
                              "format=float32le", "rate=44100", "channels=2"},
                             &module));
    ASSERT_TRUE(server.pactl({"set-default-sink", "glimmerbox_second"}));
    ASSERT_TRUE(s.wait_for(", frequency of 44100 and 2 channels\n")) << s.output();

    // 500 Hz at 44100 Hz: a 20 ms chunk of 882 samples still makes each coefficient 25 Hz wide.
    ASSERT_TRUE(server.play_tone(500.0, 10.0, 0.5));
    auto red = [&](int k) { return s.pixel(column_x(k), probe_y).r; };
    auto tone_red = [&] { return std::max({red(19), red(20), red(21)}); };
    bool rose = capture_until(&s, 5000, [&] { return tone_red() > 200; });
    EXPECT_TRUE(rose) << "red of entries 19, 20, 21: " << red(19) << " " << red(20) << " "
                      << red(21);
    EXPECT_EQ(count_of(s.output(), lost_line), 0u) << s.output();

    // The second sink goes away, as a device that is unplugged.
    server.stop_tone();
    module.erase(module.find_last_not_of(" \n") + 1);
    ASSERT_TRUE(server.pactl({"unload-module", module})) << module;
    ASSERT_TRUE(s.wait_for(", frequency of 48000 and 2 channels\n")) << s.output();
    ASSERT_TRUE(server.play_tone(500.0, 10.0, 0.5));
    bool back = capture_until(&s, 5000, [&] { return tone_red() > 200; });
    EXPECT_TRUE(back) << "red of entries 19 to 21 on the first sink again: " << tone_red();
    EXPECT_LE(count_of(s.output(), lost_line), 1u) << s.output();
    EXPECT_EQ(s.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, AudioServerE2e,
                         ::testing::Values(AudioServerKind::PulseAudio, AudioServerKind::PipeWire),
                         server_name);

// No server at the other end: capture fails once with its two lines, the pass stays drawn
// without the block and the program carries on.
TEST(AudioE2e, NoServerDrawsThePassWithoutTheBlock) {
    Session s;
    ScopedPulseServerEnv env("unix:" + s.dir().file("nobody-listens"));
    s.dir().write("block.glsl", block_shader());
    ASSERT_TRUE(start_with_shader(&s, "block.glsl"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    ASSERT_TRUE(s.wait_for(failed_messages, 5000)) << s.output();

    ASSERT_TRUE(frames_past(&s, 30));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_EQ(s.pixel(column_x(20), probe_y).b, 128);
    // The unbound block reads zeros, not the frame block's resolution in entry 1.
    for (int entry : {0, 1, 20, 63}) {
        EXPECT_EQ(s.pixel(column_x(entry), probe_y).r, 0) << "entry " << entry;
        EXPECT_EQ(s.pixel(column_x(entry), probe_y).g, 0) << "entry " << entry;
    }
    Rgba strip = s.pixel(column_x(20), window_height - 5);
    EXPECT_EQ(strip.r, 255);
    EXPECT_EQ(strip.g, 255);
    EXPECT_EQ(strip.b, 0);

    // Frames go on and commands are answered; the pass no longer asks for audio.
    int frame = frame_now(&s);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(frame_now(&s), frame + 5);
    ASSERT_TRUE(s.command("render stop", "Rendering: Off, Frame: 0.\n"));
    EXPECT_EQ(count_of(s.output(), "Initializing audio loopback...\n"), 1u) << s.output();
    EXPECT_EQ(count_of(s.output(), failed_messages), 1u) << s.output();

    // Loading the shader again finds the block anew and makes a new attempt.
    ASSERT_TRUE(s.command("shader 0 block.glsl", "Pass 0 is using shader"));
    ASSERT_TRUE(s.command("render once", "Rendering: Once"));
    ASSERT_TRUE(s.wait_for(failed_messages, 5000)) << s.output();
    EXPECT_EQ(count_of(s.output(), failed_messages), 2u) << s.output();
    EXPECT_EQ(s.stop(), 0);
}

// Two passes that declare the block: in the frame where the first attempt fails, the second pass
// tries again, and neither asks in later frames.
TEST(AudioE2e, NoServerEveryDeclaringPassTriesOnce) {
    Session s;
    ScopedPulseServerEnv env("unix:" + s.dir().file("nobody-listens"));
    s.dir().write("block.glsl", block_shader());
    ASSERT_TRUE(start_with_shader(&s, "block.glsl"));
    ASSERT_TRUE(s.command("shader 1 block.glsl", "Pass 1 is using shader"));
    ASSERT_TRUE(s.command("render start", "Rendering: On"));
    ASSERT_TRUE(s.wait_for(failed_messages, 5000)) << s.output();
    ASSERT_TRUE(s.wait_for(failed_messages, 5000)) << s.output();
    ASSERT_TRUE(frames_past(&s, 30));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_EQ(s.pixel(column_x(20), probe_y).b, 128);
    int frame = frame_now(&s);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(frame_now(&s), frame + 5);
    EXPECT_EQ(count_of(s.output(), failed_messages), 2u) << s.output();
    EXPECT_EQ(s.stop(), 0);
}
