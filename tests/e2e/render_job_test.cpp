// Render jobs and joins with the real binary: a range of frames drawn as parts is the same frames
// one job draws (PNG files byte for byte, FFV1 decoded byte for byte), every output format reads
// back with ffprobe, the join lays one soundtrack of the right length under the whole, and bad
// input gets one line and a failing exit status.
#include "support/midi_writer.h"
#include "support/process.h"
#include "support/session.h"
#include "support/temp_dir.h"
#include "support/x_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct JobRun {
    int status;
    std::string output;
};

JobRun run_glimmerbox(const TempDir& dir, const std::vector<std::string>& arguments,
                   const std::string& path_override = "") {
    // No display: a job draws without one.
    std::vector<std::string> words = {"-u", "DISPLAY", GLIMMERBOX_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    ChildProcess child("/usr/bin/env", words, dir.path(), path_override);
    child.close_input();
    int status = child.wait_exit(120000);
    return {status, child.output()};
}

// Runs a shell command in the folder and returns its standard output.
std::string shell(const TempDir& dir, const std::string& command) {
    std::string full = "cd '" + dir.path() + "' && " + command + " 2>/dev/null";
    FILE* pipe = popen(full.c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t read = 0;
    while (pipe && (read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, read);
    if (pipe) pclose(pipe);
    return text;
}

// The frames of a video decoded to RGBA, one checksum a line.
std::string decoded_frames(const TempDir& dir, const std::string& video) {
    return shell(dir, "ffmpeg -loglevel error -i '" + video +
                          "' -map 0:v -pix_fmt rgba -f framemd5 - | grep -v '^#' | cut -d, -f6");
}

// A shader whose pictures depend on every frame before (it reads its own last output through
// Buffer0) and on the frame number, InputBlock's time and date and the spectrum of the song.
const char* const history_shader = R"(#version 150
layout(std140) uniform GlimmerboxBlock { vec2 mouse; float mouseClick; float mouseDown;
                                         vec2 resolution; int frame; int framerate; };
layout(std140) uniform InputBlock { vec4 imouse; vec4 date; vec4 channel[4]; float time;
                                    float timeDelta; float frameRate; float sampleRate; };
layout(std140) uniform AudioBlock { vec4 spectrum[64]; };
uniform sampler2D Buffer0;
in vec3 in_Position;
out vec2 uv;
void vert() { uv = in_Position.xy * 0.5 + 0.5; gl_Position = vec4(in_Position, 1.0); }
void frag() {
    vec4 last = texture(Buffer0, uv);
    float f = float(frame);
    gl_FragColor = vec4(fract(last.r * 0.93 + 0.017 * f + uv.x * 0.3),
                        fract(time * 0.37 + date.w * 0.01 + uv.y),
                        fract(last.b + spectrum[int(uv.x * 63.0)].x * 0.25 + 0.031),
                        fract(last.a + 0.05 + uv.y * 0.2));
}
)";

// Without history: each picture is a function of its frame's inputs alone, the MIDI notes among
// them.
const char* const midi_shader = R"(#version 150
layout(std140) uniform GlimmerboxBlock { vec2 mouse; float mouseClick; float mouseDown;
                                         vec2 resolution; int frame; int framerate; };
layout(std140) uniform MidiBlock { vec4 notes[64]; int count; };
layout(std140) uniform AudioBlock { vec4 spectrum[64]; };
in vec3 in_Position;
out vec2 uv;
void vert() { uv = in_Position.xy * 0.5 + 0.5; gl_Position = vec4(in_Position, 1.0); }
void frag() {
    vec4 note = notes[int(uv.x * 3.0)];
    gl_FragColor = vec4(note.x / 127.0, fract(note.w), float(count) / 4.0 + 0.001 * float(frame),
                        spectrum[int(uv.y * 63.0)].x * 0.5);
}
)";

// One short note every 4 frames' worth of time at 30 fps (division 480 at 120 bpm: 960 ticks a
// second), some overlapping, so which notes sound depends on the frames before.
std::string test_song() {
    MidiTrackWriter track;
    for (int i = 0; i < 12; i++) {
        track.note_on(i == 0 ? 0 : 60, 0, uint8_t(60 + i), 100);
        track.note_off(100, 0, uint8_t(60 + i));
    }
    track.end_of_track();
    return midi_header_chunk(0, 1, 480) + midi_track_chunk(track.bytes);
}

void make_sound(const TempDir& dir) {
    shell(dir, "ffmpeg -loglevel error -f lavfi -i 'sine=frequency=300:duration=0.6' "
               "-f lavfi -i 'sine=frequency=900:duration=0.6' -filter_complex amix=inputs=2 "
               "song.wav");
}

std::vector<std::string> job(const std::string& shader, const std::string& frames,
                             const std::string& output) {
    return {"--fresh", "--headless", "--audio", "song.wav", "--pass", shader, "--frames", frames,
            "--size",  "48x36",      "--output", output};
}

// The first frame of a PNG file as RGBA, top row first.
std::vector<uint8_t> png_rgba(const TempDir& dir, const std::string& file) {
    std::string bytes =
        shell(dir, "ffmpeg -loglevel error -i '" + file + "' -f rawvideo -pix_fmt rgba -");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Pixels of a picture drawn by `position_shader` that do not hold their own position (red x,
// green y from the bottom, blue the width the shader was told), rows top first.
int misplaced(const std::vector<uint8_t>& rgba, int width, int height) {
    if (rgba.size() != size_t(width) * height * 4) return -1;
    int wrong = 0;
    for (int row = 0; row < height; row++)
        for (int x = 0; x < width; x++) {
            const uint8_t* p = &rgba[(size_t(row) * width + x) * 4];
            wrong += p[0] != x % 256 || p[1] != (height - 1 - row) % 256 || p[2] != width % 256;
        }
    return wrong;
}

const char* const position_body =
    "gl_FragColor = vec4(mod(floor(gl_FragCoord.xy), 256.0) / 255.0, "
    "mod(resolution.x, 256.0) / 255.0, 1.0);";

} // namespace

TEST(RenderJob, PartsDrawTheFramesOfOneJob) {
    struct Case {
        const char* shader;
        std::vector<std::string> midi; // the positional arguments that play the MIDI file
    };
    const Case cases[] = {{"history.glsl", {}}, {"midi.glsl", {"console", "song.mid"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shader);
        TempDir dir;
        dir.write("history.glsl", history_shader);
        dir.write("midi.glsl", midi_shader);
        dir.write("song.mid", test_song());
        make_sound(dir);
        ASSERT_TRUE(dir.exists("song.wav"));
        auto part = [&](const std::string& frames, const std::string& output) {
            std::vector<std::string> arguments = job(c.shader, frames, output);
            arguments.insert(arguments.end(), c.midi.begin(), c.midi.end());
            JobRun result = run_glimmerbox(dir, arguments);
            EXPECT_EQ(result.status, 0) << result.output;
            return result.output;
        };
        // The history shader's picture comes from its float target: 16-bit files.
        bool deep = std::string(c.shader) == "history.glsl";
        std::string single = part("0-13", "one/%05d.png");
        EXPECT_NE(single.find(std::string("Wrote 'one/%05d.png': 14 frames of PNG files at ") +
                              (deep ? "16" : "8") + " bits, 0 to 13.\n"),
                  std::string::npos)
            << single;
        part("0-4", "parts/%05d.png");
        part("5-8", "parts/%05d.png");
        part("9-13", "parts/%05d.png");
        std::string differing;
        for (int frame = 0; frame < 14; frame++) {
            char name[32];
            snprintf(name, sizeof name, "%05d.png", frame);
            std::string whole = dir.read(std::string("one/") + name);
            ASSERT_FALSE(whole.empty()) << name;
            if (whole != dir.read(std::string("parts/") + name)) differing += std::string(name) + " ";
        }
        EXPECT_EQ(differing, "");
        // Frames differ from one another: the comparison above could tell parts apart.
        EXPECT_NE(dir.read("one/00003.png"), dir.read("one/00004.png"));

        // Encoded parts, joined without re-encoding, decode to the single job's frames.
        part("0-13", "one.mkv");
        part("0-6", "a.mkv");
        part("7-13", "b.mkv");
        JobRun joined = run_glimmerbox(dir, {"--fresh", "--join", "joined.mkv", "a.mkv", "b.mkv"});
        EXPECT_EQ(joined.status, 0) << joined.output;
        EXPECT_EQ(joined.output,
                  "Joined frames 0 to 13 into 'joined.mkv' (FFV1, without re-encoding).\n");
        std::string frames = decoded_frames(dir, "one.mkv");
        EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 14);
        EXPECT_EQ(decoded_frames(dir, "joined.mkv"), frames);
        // The PNG files are the video's frames too: the 8-bit ones exactly, and 16-bit ones
        // joined into FFV1 keep all 16 bits.
        JobRun from_png = run_glimmerbox(dir, {"--fresh", "--join", "png.mkv", "one/%05d.png"});
        EXPECT_EQ(from_png.status, 0) << from_png.output;
        if (!deep) {
            EXPECT_EQ(decoded_frames(dir, "png.mkv"), frames);
        }
        EXPECT_EQ(shell(dir, "ffprobe -v error -count_packets -show_entries "
                             "stream=pix_fmt,nb_read_packets -of csv=p=0 png.mkv"),
                  deep ? "gbrap16le,14\n" : "bgra,14\n");
        EXPECT_EQ(shell(dir, "ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 "
                             "one/00005.png"),
                  deep ? "rgba64be\n" : "rgba\n");
    }
}

TEST(RenderJob, EveryFormatIsWrittenAndReadBackByFfprobe) {
    struct Case {
        const char* output;
        std::vector<std::string> extra;
        const char* probe; // what ffprobe says of the first video stream
    };
    // An odd size: 4:2:0 video is padded to even sizes, the others keep it.
    const Case cases[] = {
        {"clip.mp4", {"--crf", "30"}, "codec_name=h264\nwidth=50\nheight=38\npix_fmt=yuv420p\n"},
        {"clip.h265.mp4", {}, "codec_name=hevc\nwidth=50\nheight=38\npix_fmt=yuv420p\n"},
        {"clip.mov", {}, "codec_name=prores\nwidth=49\nheight=37\npix_fmt=yuva444p12le\n"},
        {"clip.mkv", {}, "codec_name=ffv1\nwidth=49\nheight=37\npix_fmt=bgra\n"},
        {"clip.webm", {"--crf", "40"}, "codec_name=vp9\nwidth=50\nheight=38\npix_fmt=yuv420p\n"},
        {"deep/er/f_%03d.png", {}, "codec_name=png\nwidth=49\nheight=37\npix_fmt=rgba\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        TempDir dir;
        dir.write("p.glsl", test_shader("", "gl_FragColor = vec4(uv, float(frame) / 8.0, 0.5);"));
        std::vector<std::string> arguments = {"--fresh", "--headless", "--pass", "p.glsl",
                                              "--frames", "3-7", "--size", "49x37", "--output",
                                              c.output};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        JobRun result = run_glimmerbox(dir, arguments);
        ASSERT_EQ(result.status, 0) << result.output;
        bool png = std::string(c.output).find('%') != std::string::npos;
        std::string file = png ? "deep/er/f_007.png" : c.output;
        EXPECT_TRUE(dir.exists(file));
        if (png) {
            EXPECT_TRUE(dir.exists("deep/er/f_003.png"));
            EXPECT_FALSE(dir.exists("deep/er/f_002.png"));
        }
        std::string probe =
            shell(dir, "ffprobe -v error -select_streams v:0 -show_entries "
                       "stream=codec_name,width,height,pix_fmt -of default=noprint_wrappers=1 '" +
                           file + "'");
        EXPECT_EQ(probe, c.probe);
        if (png) continue;
        EXPECT_EQ(shell(dir, "ffprobe -v error -count_packets -show_entries "
                             "stream=nb_read_packets -of csv=p=0 " + file),
                  "5\n");
        EXPECT_NE(result.output.find("Wrote '" + file + "': 5 frames of "), std::string::npos)
            << result.output;
    }
}

TEST(RenderJob, TheJoinLaysTheSongUnderTheWholeOnce) {
    TempDir dir;
    dir.write("p.glsl", test_shader("", "gl_FragColor = vec4(uv, float(frame) / 30.0, 1.0);"));
    make_sound(dir);
    // The set-up's frame rate is 50 (the defaults): 30 frames are 0.6 s; the parts start at 0.2 s
    // of the song, which lasts 0.6 s: the rest is silence.
    for (const char* range : {"10-24", "25-39"}) {
        JobRun result = run_glimmerbox(dir, {"--fresh", "--headless", "--pass", "p.glsl", "--frames",
                                          range, "--size", "32x32", "--output",
                                          std::string("part") + range + ".mp4"});
        ASSERT_EQ(result.status, 0) << result.output;
    }
    JobRun joined = run_glimmerbox(dir, {"--fresh", "--audio", "song.wav", "--join", "whole.mp4",
                                      "part10-24.mp4", "part25-39.mp4"});
    ASSERT_EQ(joined.status, 0) << joined.output;
    EXPECT_EQ(joined.output, "Joined frames 10 to 39 into 'whole.mp4' (H.264, without "
                             "re-encoding) with the soundtrack of song.wav.\n");
    std::string streams = shell(dir, "ffprobe -v error -count_packets -show_entries "
                                     "stream=codec_type,nb_read_packets,duration -of csv=p=0 "
                                     "whole.mp4");
    ASSERT_NE(streams.find("video,"), std::string::npos) << streams;
    ASSERT_NE(streams.find("audio,"), std::string::npos) << streams;
    double audio_seconds =
        atof(shell(dir, "ffprobe -v error -select_streams a:0 -show_entries stream=duration -of "
                        "csv=p=0 whole.mp4")
                 .c_str());
    // AAC frames are 1024 samples (21 ms at 48 kHz): the length is the video's within one.
    EXPECT_NEAR(audio_seconds, 0.6, 0.025) << streams;
    EXPECT_EQ(shell(dir, "ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                         "stream=nb_read_packets -of csv=p=0 whole.mp4"),
              "30\n");
}

TEST(RenderJob, BadInputIsRefusedInOneLine) {
    TempDir dir;
    dir.write("p.glsl", test_shader("", "gl_FragColor = vec4(uv, 0.0, 1.0);"));
    dir.write("broken.glsl", test_shader("", "gl_FragColor = nonsense;"));
    const std::vector<std::string> job = {"--fresh", "--headless", "--pass", "p.glsl", "--size",
                                          "16x16"};
    auto with_job = [&](std::vector<std::string> more) {
        std::vector<std::string> all = job;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    ASSERT_EQ(run_glimmerbox(dir, with_job({"--frames", "0-3", "--output", "a.mkv"})).status, 0);
    ASSERT_EQ(run_glimmerbox(dir, with_job({"--frames", "4-5", "--output", "b.mkv"})).status, 0);
    ASSERT_EQ(run_glimmerbox(dir, with_job({"--frames", "8-9", "--output", "d.mkv"})).status, 0);
    ASSERT_EQ(run_glimmerbox(dir, {"--fresh", "--headless", "--pass", "p.glsl", "--size", "8x8",
                                   "--frames", "6-7", "--output", "small.mkv"})
                  .status,
              0);
    ASSERT_EQ(run_glimmerbox(dir, with_job({"--frames", "0-2", "--output", "f/%02d.png"})).status,
              0);
    ASSERT_EQ(remove((dir.path() + "/f/01.png").c_str()), 0);

    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* line; // the last line printed
    };
    const Case cases[] = {
        {with_job({"--frames", "9-3", "--output", "x.mkv"}), 2,
         "--frames 9-3 ends before it starts: the last frame comes first.\n"},
        {with_job({"--output", "x.mkv"}), 2,
         "--output belongs to a render job: give --frames A-B too.\n"},
        {with_job({"--frames", "0-3"}), 2,
         "--frames needs --output FILE: the file the frames go into.\n"},
        {with_job({"--frames", "0-3", "--output", "x.avi"}), 2,
         "Can't tell the format of 'x.avi': name it .png (with %05d), .mp4, .h265.mp4, .mov, "
         ".mkv or .webm.\n"},
        {{"--fresh", "--headless", "--pass", "broken.glsl", "--frames", "0-1", "--output", "x.mkv"},
         1, "The job makes no file: pass 0 has no working shader.\n"},
        {with_job({"--audio", "nothing.wav", "--frames", "0-1", "--output", "x.mkv"}), 1,
         "The job makes no file: 'nothing.wav' cannot be its song.\n"},
        {{"--join", "j.mkv", "a.mkv", "c.mkv"}, 1, "Part 'c.mkv' is missing or cannot be read.\n"},
        {{"--join", "j.mkv", "a.mkv", "d.mkv"}, 1,
         "'d.mkv' starts at frame 8: frames 4 to 7 are missing before it.\n"},
        {{"--join", "j.mkv", "b.mkv", "a.mkv"}, 1,
         "'a.mkv' starts at frame 0, but frame 6 comes next: the parts overlap or are out of "
         "order.\n"},
        {{"--join", "j.mkv", "a.mkv", "b.mkv", "small.mkv"}, 1,
         "'small.mkv' is 8x8 ffv1 bgra at 50 fps; the parts before it are 16x16 ffv1 bgra at 50 "
         "fps.\n"},
        {{"--join", "j.mkv", "f/%02d.png"}, 1, "Frame 1 is missing: 'f/01.png'.\n"},
        {{"--frames", "0-5", "--join", "j.mkv", "a.mkv", "b.mkv", "d.mkv"}, 1,
         "'d.mkv' starts at frame 8: frames 6 to 7 are missing before it.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        JobRun result = run_glimmerbox(dir, c.arguments);
        EXPECT_EQ(result.status, c.status) << result.output;
        size_t last_line = result.output.rfind('\n', result.output.size() - 2);
        std::string line = result.output.substr(last_line == std::string::npos ? 0 : last_line + 1);
        EXPECT_EQ(line, c.line) << result.output;
    }
    EXPECT_FALSE(dir.exists("j.mkv"));
    EXPECT_FALSE(dir.exists("x.mkv"));
    EXPECT_FALSE(dir.exists("lastsettings"));

    // An ffmpeg without the encoder: one line, no file, a failing status.
    TempDir bin;
    bin.write("ffmpeg", "#!/bin/sh\nfor a; do [ \"$a\" = libx265 ] && exit 1; done\nexec "
                        "/usr/bin/ffmpeg \"$@\"\n");
    chmod(bin.file("ffmpeg").c_str(), 0755);
    JobRun missing = run_glimmerbox(dir, with_job({"--frames", "0-1", "--output", "x.h265.mp4"}),
                                 bin.path() + ":/usr/bin:/bin");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("Can't write 'x.h265.mp4': this ffmpeg has no working H.265 "
                                  "encoder (libx265).\n"),
              std::string::npos)
        << missing.output;
    EXPECT_FALSE(dir.exists("x.h265.mp4"));
}

TEST(RenderJob, TheExportCommandWritesTheFormatsFromTheConsole) {
    Session s;
    s.dir().write("p.glsl", test_shader("", "gl_FragColor = vec4(uv, float(frame) / 8.0, 1.0);"));
    ASSERT_TRUE(s.start({"--fresh"})) << s.output();
    EXPECT_TRUE(s.command("windowWidth 40", "Window width is 40.\n"));
    EXPECT_TRUE(s.command("windowHeight 30", "Window height is 30.\n"));
    EXPECT_TRUE(s.command("shader 0 p.glsl", "Pass 0 is using shader 'p.glsl'.\n"));
    EXPECT_TRUE(s.command("export 4 out/clip.mov", "Wrote 'out/clip.mov': 4 frames of ProRes 4444.\n"));
    EXPECT_TRUE(s.command("export 3 shots/%03d.png", "3 frames of PNG files at 8 bits, "));
    EXPECT_TRUE(s.command("export 3 clip.mp4 20", "Wrote 'clip.mp4': 3 frames of H.264.\n"));
    EXPECT_EQ(s.output_of("export"),
              "Usage: export frames file [crf] [WxH], e.g. 'export 120 clip.mov' or 'export 600 "
              "clip.mp4 18 3840x2160'; the file's name gives the format (frames/%05d.png, .mp4, "
              ".h265.mp4, .mov, .mkv, .webm).\n");
    EXPECT_EQ(s.output_of("export 3 clip.mkv 20"),
              "--crf sets the quality of .mp4 and .webm videos; 'clip.mkv' is FFV1.\n");
    EXPECT_EQ(s.stop(), 0);
    EXPECT_EQ(shell(s.dir(), "ffprobe -v error -count_packets -show_entries "
                             "stream=codec_name,width,height,nb_read_packets -of csv=p=0 "
                             "out/clip.mov"),
              "prores,40,30,4\n");
    int pngs = 0;
    for (int frame = 0; frame < 100; frame++) {
        char name[32];
        snprintf(name, sizeof name, "shots/%03d.png", frame);
        pngs += s.dir().exists(name);
    }
    EXPECT_EQ(pngs, 3);
}

// A size of the picture's own: the passes draw at it off screen while the window keeps its size
// and shows the picture scaled to fit, for an export and for a job on a display.
TEST(RenderJob, APictureOfItsOwnSizeIsDrawnOffScreenAndShownScaled) {
    Session s;
    s.dir().write("p.glsl", test_shader("", position_body));
    ASSERT_TRUE(s.start({"--fresh"})) << s.output();
    EXPECT_TRUE(s.command("windowWidth 64", "Window width is 64.\n"));
    EXPECT_TRUE(s.command("windowHeight 48", "Window height is 48.\n"));
    EXPECT_TRUE(s.command("framerate 10", "Framerate is set to 10"));
    EXPECT_TRUE(s.command("shader 0 p.glsl", "Pass 0 is using shader 'p.glsl'.\n"));
    // 40 frames at 10 a second: time to look at the window while they are drawn.
    s.send("export 40 big/%05d.png 200x100");
    ASSERT_TRUE(s.wait_for("Capturing 40 frames into 'big/%05d.png'")) << s.output();
    // The title counts the frames captured: once it does, a frame has been shown.
    for (int wait = 0; wait < 100 && x_window_title("Glimmerbox").find("capturing 1") ==
                                         std::string::npos; wait++)
        usleep(50000);
    XWindowPicture shown;
    ASSERT_TRUE(x_window_read("Glimmerbox", &shown));
    ASSERT_EQ(shown.width, 64u);
    ASSERT_EQ(shown.height, 48u);
    // 200 x 100 fits the window as 64 x 32, eight black rows above and below; across it red
    // follows the picture's x (linearly filtered, so within a few steps), blue its width.
    int wrong = 0;
    for (uint32_t y = 0; y < 48; y++)
        for (uint32_t x = 0; x < 64; x++) {
            const uint8_t* p = &shown.pixels[(size_t(y) * 64 + x) * 3];
            bool bar = y < 8 || y >= 40;
            double picture_x = (x + 0.5) * 200.0 / 64.0 - 0.5;
            wrong += bar ? (p[0] | p[1] | p[2]) != 0
                         : std::abs(p[0] - picture_x) > 3.0 || std::abs(p[2] - 200) > 1;
        }
    EXPECT_EQ(wrong, 0) << shown.title << ": " << int(shown.pixels[(20 * 64 + 32) * 3]) << " "
                        << int(shown.pixels[(20 * 64 + 32) * 3 + 2]);
    EXPECT_TRUE(s.command("info", "Capture: "));
    EXPECT_NE(s.output().find(" of 40 frames into 'big/%05d.png'.\n"), std::string::npos);
    ASSERT_TRUE(s.wait_for("Wrote 'big/%05d.png': 40 frames of PNG files at 8 bits", 60000))
        << s.output();
    EXPECT_EQ(misplaced(png_rgba(s.dir(), "big/00000.png"), 200, 100), 0);
    EXPECT_EQ(misplaced(png_rgba(s.dir(), "big/00039.png"), 200, 100), 0);
    // Then the window's size again, and a bad size changes nothing.
    EXPECT_TRUE(s.command("info", "Window: 64 x 48."));
    const std::string usage =
        "Usage: export frames file [crf] [WxH], e.g. 'export 120 clip.mov' or 'export 600 "
        "clip.mp4 18 3840x2160'; the file's name gives the format (frames/%05d.png, .mp4, "
        ".h265.mp4, .mov, .mkv, .webm).\n";
    for (const char* bad : {"export 2 x.mkv 0x10", "export 2 x.mp4 64x48 18",
                            "export 2 x.mp4 18 64x48 1", "export 2 x.mp4 64x"})
        EXPECT_EQ(s.output_of(bad), usage) << bad;
    EXPECT_EQ(s.output_of("export 2 x.mkv 99999x10").find("99999 x 10 is larger than this GL "
                                                          "driver draws; the largest is "),
              0u);
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(s.capture_still(&pixels, &width, &height));
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 48u);
    EXPECT_EQ(s.pixel(10, 20).r, 10);
    EXPECT_EQ(s.pixel(10, 20).b, 64);
    EXPECT_EQ(s.stop(), 0);

    // A job on a display keeps the window's size and draws --size off screen.
    TempDir dir;
    dir.write("p.glsl", test_shader("", position_body));
    ChildProcess job(GLIMMERBOX_BINARY,
                     {"--fresh", "--pass", "p.glsl", "--frames", "0-1", "--size", "300x20",
                      "--output", "job/%05d.png"},
                     dir.path());
    job.close_input();
    EXPECT_EQ(job.wait_exit(120000), 0) << job.output();
    EXPECT_EQ(misplaced(png_rgba(dir, "job/00001.png"), 300, 20), 0);

    // Without a display every pixel is drawn too, past the size the hidden window was made with
    // (800 x 600), from --size and from the saved window size alike.
    JobRun headless = run_glimmerbox(dir, {"--fresh", "--headless", "--pass", "p.glsl", "--frames",
                                           "0-0", "--size", "900x650", "--output", "h/%05d.png"});
    EXPECT_EQ(headless.status, 0) << headless.output;
    EXPECT_EQ(misplaced(png_rgba(dir, "h/00000.png"), 900, 650), 0);
    dir.write("script.txt", "windowWidth 1000\nwindowHeight 700\nshader 0 p.glsl\ncapture\n");
    headless = run_glimmerbox(dir, {"--fresh", "--headless", "--script", "script.txt"});
    EXPECT_EQ(headless.status, 0) << headless.output;
    EXPECT_EQ(misplaced(png_rgba(dir, "capture0.png"), 1000, 700), 0);
}
