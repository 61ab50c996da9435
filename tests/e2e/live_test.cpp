// Live input through the real binary: OSC packets over loopback UDP, MIDI from a JACK client on
// a private JACK server (dummy backend), and a performance recorded and replayed into a video.
#include "support/session.h"
#if defined(GLIMMERBOX_HAVE_JACK)
#include "support/jack_midi.h"
#endif

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// An OSC message with float arguments, laid out by hand.
std::string osc_message(const std::string& address, const std::vector<float>& values) {
    auto text = [](std::string s) {
        s += '\0';
        s.append((4 - s.size() % 4) % 4, '\0');
        return s;
    };
    std::string bytes = text(address) + text("," + std::string(values.size(), 'f'));
    for (float v : values) {
        uint32_t w;
        memcpy(&w, &v, 4);
        w = htonl(w);
        bytes.append(reinterpret_cast<const char*>(&w), 4);
    }
    return bytes;
}

struct UdpSender {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = {};
    explicit UdpSender(uint16_t port) {
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~UdpSender() { close(fd); }
    void send(const std::string& bytes) {
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
};

// A port no other test of this run takes: from the process id.
uint16_t test_port(int offset) {
    return uint16_t(20000 + (getpid() * 7 + offset) % 30000);
}

// Red and green: Knobs.x and .y; blue: the number of MIDI notes (over 255); alpha 1.
std::string knobs_shader() {
    return test_shader("layout(std140) uniform Knobs { vec4 k; };\n"
                       "layout(std140) uniform MidiBlock { vec4 notes[64]; int noteCount; };\n",
                       "gl_FragColor = vec4(k.x, k.y, float(noteCount) / 255.0, 1.0);");
}

// Waits until `net` reports `count` messages applied.
bool wait_applied(Session& s, int count) {
    std::string expected = "; " + std::to_string(count) + " messages applied.";
    for (int i = 0; i < 100; i++) {
        if (s.output_of("net").find(expected) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The counts of the OSC summary lines printed after `from` in the output, added up: malformed,
// unknown blocks, wrong counts, dropped. The summary comes at most once a second, so packets sent
// together may be told in two lines.
std::vector<int> osc_summary(const std::string& output, size_t from) {
    std::vector<int> sums(4, 0);
    const char* form = "OSC: %d malformed, %d for unknown blocks, %d with wrong counts, %d dropped.";
    for (size_t at = output.find("OSC: ", from); at != std::string::npos;
         at = output.find("OSC: ", at + 1)) {
        int counts[4];
        if (sscanf(output.c_str() + at, form, &counts[0], &counts[1], &counts[2], &counts[3]) != 4)
            continue;
        for (int i = 0; i < 4; i++)
            sums[size_t(i)] += counts[i];
    }
    return sums;
}

TEST(LiveOsc, MessagesSetTheBlockOfThatNameAndBadPacketsAreSummedUp) {
    Session s;
    uint16_t port = test_port(1);
    s.dir().write("knobs.glsl", knobs_shader());
    // Pass 1 declares Knobs too and shows pass 0's red beside its own green and blue.
    s.dir().write("show.glsl",
                  test_shader("layout(std140) uniform Knobs { vec4 k; };\n"
                              "uniform sampler2D Buffer0;\n",
                              "gl_FragColor = vec4(texture(Buffer0, uv).r, k.y, k.z, 1.0);"));
    ASSERT_TRUE(s.start({"--fresh", "--osc", std::to_string(port), "console"}));
    ASSERT_TRUE(s.wait_for("Listening for OSC on 127.0.0.1:" + std::to_string(port) + ".\n"));
    ASSERT_TRUE(s.command("shader 0 knobs.glsl", "Pass 0 is using shader"));
    ASSERT_TRUE(s.command("shader 1 show.glsl", "Pass 1 is using shader"));
    // An option shorter than the block: a value past its end makes it the block's size.
    ASSERT_TRUE(s.command("options 1 {Knobs:[0.0]}", "Options"));
    UdpSender osc(port);
    osc.send(osc_message("/Knobs", {1.0f, 0.2f}));
    osc.send(osc_message("/Knobs/1", {0.6f}));
    osc.send(osc_message("/Knobs/2", {0.4f}));
    ASSERT_TRUE(wait_applied(s, 3));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    Rgba pixel = s.pixel(10, 10);
    EXPECT_EQ(pixel.r, 255); // pass 0's
    EXPECT_EQ(pixel.g, 153); // 0.6, the later value, in pass 1
    EXPECT_EQ(pixel.b, 102); // 0.4

    // Malformed packets, unknown names and too many values: a line sums them up (or two, when a
    // second's turn falls between them), the program goes on and the block keeps its values.
    size_t before = s.output().size();
    osc.send("garbage");
    osc.send(std::string(4096, '\xff'));
    osc.send(osc_message("/Nothing", {1.0f}));
    osc.send(osc_message("/Knobs/4", {1.0f}));
    osc.send(osc_message("/Knobs", {1, 2, 3, 4, 5}));
    const std::vector<int> expected = {2, 1, 2, 0};
    std::vector<int> counted;
    for (int line = 0; line < 2 && counted != expected; line++) {
        if (!s.wait_for(" dropped.\n", 5000)) break;
        counted = osc_summary(s.output(), before);
    }
    ASSERT_EQ(counted, expected) << s.output();
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    EXPECT_EQ(s.pixel(10, 10).g, 153);

    ASSERT_TRUE(s.command("net off", "Not listening for OSC.\n"));
    ASSERT_TRUE(s.command("net 0.0.0.0:x", "OSC port 'x' is not a number from 1 to 65535.\n"));
    ASSERT_TRUE(s.command("net " + std::to_string(port),
                          "Listening for OSC on 127.0.0.1:" + std::to_string(port) + ".\n"));
    EXPECT_EQ(s.stop(), 0);
}

#if defined(GLIMMERBOX_HAVE_JACK)

// The JACK server for the program and the test's sending client alike.
struct JackSetup {
    JackServer server;
    JackSetup() { setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1); }
    ~JackSetup() { unsetenv("JACK_DEFAULT_SERVER"); }
};

// Red: controller 7 of channel 2; green: pitch bend of channel 0 (-1 .. 1 as 0 .. 1); blue: the
// first note's key, over 255; alpha: the number of notes, over 255.
std::string controls_shader() {
    return test_shader(
        "layout(std140) uniform MidiControlBlock { vec4 control[512]; vec4 bend[4]; "
        "vec4 pressure[4]; };\n"
        "layout(std140) uniform MidiBlock { vec4 notes[64]; int noteCount; };\n",
        "int n = 2 * 128 + 7;\n"
        "gl_FragColor = vec4(control[n / 4][n % 4], bend[0].x * 0.5 + 0.5, notes[0].x / 255.0,"
        " float(noteCount) / 255.0);");
}

// Sends the messages and captures until the pixel shows `expected`, sending them again before
// each look: JACK may take a cycle to put a new connection into its graph, and a message sent in
// that cycle never arrives anywhere. The messages are chosen so that a repeat changes nothing.
bool pixel_becomes(Session& s, JackMidiSender& sender,
                   const std::vector<std::vector<uint8_t>>& messages, Rgba expected) {
    for (int i = 0; i < 40; i++) {
        for (const auto& message : messages)
            sender.send(message);
        sender.flushed();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!s.capture_still(nullptr, nullptr, nullptr)) return false;
        Rgba p = s.pixel(10, 10);
        if (p.r == expected.r && p.g == expected.g && p.b == expected.b && p.a == expected.a)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Rgba p = s.pixel(10, 10);
    ADD_FAILURE() << "pixel " << p.r << " " << p.g << " " << p.b << " " << p.a;
    return false;
}

TEST(LiveMidi, ADevicesNotesAndControllersReachTheShaderAndItIsFollowedWhenItGoesAndComes) {
    JackSetup jack;
    ASSERT_TRUE(jack.server.started()) << jack.server.failure();
    auto sender = std::make_unique<JackMidiSender>(jack.server.name(), "glimsender");
    ASSERT_TRUE(sender->open());

    Session s;
    s.dir().write("controls.glsl", controls_shader());
    ASSERT_TRUE(s.start({"--fresh", "--midi-in", "GLIMSEND", "console"}));
    ASSERT_TRUE(s.wait_for("MIDI input is 'glimsender:out'.\n"));
    ASSERT_TRUE(s.command("shader 0 controls.glsl", "Pass 0 is using shader"));
    EXPECT_EQ(s.output_of("ports"), "0: glimsender:out (in use)\n");

    // Channel 2's controller 7 at the top, bend fully up, a note held; then the note let go and
    // the bend fully down.
    ASSERT_TRUE(pixel_becomes(s, *sender, {{0xB2, 7, 127}, {0xE0, 127, 127}, {0x90, 60, 100}},
                              {255, 255, 60, 1}));
    ASSERT_TRUE(pixel_becomes(s, *sender, {{0x80, 60, 0}, {0xE0, 0, 0}}, {255, 0, 0, 0}));

    // The port goes away: one line; it comes back: one line, and it is heard again.
    sender.reset();
    ASSERT_TRUE(s.wait_for("MIDI input 'glimsender:out' went away; it is used again once it is "
                           "back.\n",
                           5000));
    sender = std::make_unique<JackMidiSender>(jack.server.name(), "glimsender");
    ASSERT_TRUE(sender->open());
    ASSERT_TRUE(s.wait_for("MIDI input 'glimsender:out' is back.\n", 5000));
    ASSERT_TRUE(pixel_becomes(s, *sender, {{0xB2, 7, 0}}, {0, 0, 0, 0}));

    // The choice is kept: a start without --midi-in takes the same port again.
    EXPECT_EQ(s.stop(), 0);
    EXPECT_NE(s.dir().read("lastsettings").find("glimsender:out"), std::string::npos);
    ASSERT_TRUE(s.start({"console"}));
    ASSERT_TRUE(s.wait_for("MIDI input is 'glimsender:out'.\n"));
    ASSERT_TRUE(s.command("ports off", "No MIDI input.\n"));
    ASSERT_TRUE(s.command("ports nothing-like-it",
                          "No MIDI input port matches 'nothing-like-it'; 'ports' lists them.\n"));
    EXPECT_EQ(s.stop(), 0);
    EXPECT_EQ(s.dir().read("lastsettings").find("glimsender"), std::string::npos);
}

// The decoded frames of a video, one hash a frame.
std::vector<std::string> frame_hashes(const std::string& file) {
    ChildProcess ffmpeg("/usr/bin/ffmpeg", {"-v", "error", "-i", file, "-f", "framemd5", "-"}, "/");
    if (!ffmpeg.started()) return {};
    ffmpeg.close_input();
    ffmpeg.wait_exit(60000);
    std::vector<std::string> hashes;
    std::string output = ffmpeg.output();
    for (size_t at = 0; at < output.size();) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(at, end - at);
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
        at = end + 1;
    }
    return hashes;
}

// Red: Knobs.x from OSC; green: controller 1 of channel 0; blue: the number of notes.
std::string performance_shader() {
    return test_shader(
        "layout(std140) uniform Knobs { vec4 k; };\n"
        "layout(std140) uniform MidiControlBlock { vec4 control[512]; vec4 bend[4]; "
        "vec4 pressure[4]; };\n"
        "layout(std140) uniform MidiBlock { vec4 notes[64]; int noteCount; };\n",
        "gl_FragColor = vec4(k.x, control[0].y, float(noteCount) * 0.25, 1.0);");
}

// Starts a 40-frame video capture at frame 0 in a small window; true once it is under way.
bool start_capture(Session& s) {
    return s.command("windowWidth 160", "Window width is 160.\n") &&
           s.command("windowHeight 120", "Window height is 120.\n") &&
           s.command("shader 0 performance.glsl", "Pass 0 is using shader") &&
           s.command("capture 40", "Capturing 40 frames of video(mp4)");
}

TEST(LiveRecording, AReplayedPerformanceCapturesTheSameFramesAsTheLiveOne) {
    JackSetup jack;
    ASSERT_TRUE(jack.server.started()) << jack.server.failure();
    JackMidiSender midi(jack.server.name(), "performer");
    ASSERT_TRUE(midi.open());
    uint16_t port = test_port(2);

    Session s;
    s.dir().write("performance.glsl", performance_shader());
    ASSERT_TRUE(s.start({"--fresh", "--osc", std::to_string(port), "--midi-in", "performer",
                         "--record", "take.rec", "console"}));
    ASSERT_TRUE(s.wait_for("MIDI input is 'performer:out'.\n"));
    ASSERT_TRUE(start_capture(s));
    // The performance, while the frames are drawn: knobs, a controller and notes, unevenly.
    UdpSender osc(port);
    for (int i = 0; i < 60 && s.output().find("Done capturing!.") == std::string::npos; i++) {
        osc.send(osc_message("/Knobs/0", {float(i % 17) / 16.0f}));
        midi.send({0xB0, 1, uint8_t(i * 37 % 128)});
        midi.send({uint8_t(i % 3 == 0 ? 0x90 : 0x80), uint8_t(60 + i % 2), 100});
        std::this_thread::sleep_for(std::chrono::milliseconds(7 + i % 5 * 4));
    }
    ASSERT_TRUE(s.wait_for("Done capturing!.\n", 60000));
    EXPECT_EQ(s.stop(), 0);
    std::vector<std::string> live = frame_hashes(s.dir().file("video.mp4"));
    ASSERT_EQ(live.size(), 40u);
    size_t distinct = std::set<std::string>(live.begin(), live.end()).size();
    ASSERT_GE(distinct, 3u) << "the performance must show in the frames";

    std::string recording = s.dir().read("take.rec");
    EXPECT_EQ(recording.substr(0, 23), "glimmerbox recording 1\n");
    EXPECT_NE(recording.find(" osc Knobs 0 "), std::string::npos);
    EXPECT_NE(recording.find(" midi b0 01 "), std::string::npos);

    // Without any live input, the replay draws the same frames.
    ASSERT_TRUE(s.start({"--fresh", "--replay", "take.rec", "console"}));
    ASSERT_TRUE(start_capture(s));
    ASSERT_TRUE(s.wait_for("Done capturing!.\n", 60000));
    EXPECT_EQ(s.stop(), 0);
    EXPECT_EQ(frame_hashes(s.dir().file("video.mp4")), live);

    // A recording cut off in the middle of a line replays what came before, after one line.
    s.dir().write("cut.rec", recording.substr(0, recording.size() - 4));
    ASSERT_TRUE(s.start({"--fresh", "--replay", "cut.rec", "console"}));
    ASSERT_TRUE(s.wait_for("' is damaged from line "));
    EXPECT_EQ(s.stop(), 0);
}

#endif

} // namespace
