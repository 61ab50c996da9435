// Stills and videos captured by the real binary.
#include "support/process.h"
#include "support/session.h"
#include "support/x_window.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

static const char red_shader_body[] = "gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);";

// ffprobe's view of the first video stream: codec, width, height, frames read, tags.
static std::string probe(const std::string& file) {
    ChildProcess ffprobe("/usr/bin/ffprobe",
                         {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,width,height,nb_read_frames:stream_tags", "-of",
                          "default=noprint_wrappers=1", file},
                         "/");
    if (!ffprobe.started()) return "";
    ffprobe.close_input();
    ffprobe.wait_exit(60000);
    return ffprobe.output();
}

// Starts the binary with pass 0 drawing pure red, on the search path given (empty: the usual one).
static bool start_drawing_red(Session* s, const std::string& path_override = "") {
    s->dir().write("red.glsl", test_shader("", red_shader_body));
    return s->start({}, true, path_override) &&
           s->command("shader 0 red.glsl", "Pass 0 is using shader");
}

TEST(Capture, StillReplacesCapture0AndKeepsRenderingOff) {
    Session s;
    ASSERT_TRUE(start_drawing_red(&s));
    ASSERT_TRUE(s.command("capture", "Capturing image...\n"));
    ASSERT_TRUE(s.wait_for("Saved frame image as 'capture0.png'.\n"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    Rgba p = s.pixel(400, 300);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 0);
    EXPECT_TRUE(s.command("render", "Rendering: Off, Frame: 2.\n")) << "one frame per capture";
    EXPECT_EQ(s.stop(), 0);
}

TEST(Capture, TenFramesOfMp4) {
    Session s;
    ASSERT_TRUE(start_drawing_red(&s));
    ASSERT_TRUE(s.command("windowWidth 320", "Window width is 320.\n"));
    ASSERT_TRUE(s.command("windowHeight 240", "Window height is 240.\n"));
    ASSERT_TRUE(
        s.command("capture 10", "Capturing 10 frames of video(mp4) at 50 frames per second...\n"));
    ASSERT_TRUE(s.wait_for("Done capturing!.\n", 60000));
    // Rendering was off before the capture and is off again afterwards.
    EXPECT_TRUE(s.command("render", "Rendering: Off, Frame: 10.\n"));
    EXPECT_EQ(s.stop(), 0);
    std::string info = probe(s.dir().file("video.mp4"));
    EXPECT_NE(info.find("codec_name=h264"), std::string::npos) << info;
    EXPECT_NE(info.find("width=320"), std::string::npos) << info;
    EXPECT_NE(info.find("height=240"), std::string::npos) << info;
    EXPECT_NE(info.find("nb_read_frames=10"), std::string::npos) << info;
}

TEST(Capture, TransparentWebmWithATrailingSpace) {
    Session s;
    ASSERT_TRUE(start_drawing_red(&s));
    ASSERT_TRUE(s.command("windowWidth 160", "Window width is 160.\n"));
    ASSERT_TRUE(s.command("windowHeight 120", "Window height is 120.\n"));
    ASSERT_TRUE(s.command("framerate 25", "Framerate is set to 25"));
    ASSERT_TRUE(s.command("capture 10 ",
                          "Capturing 10 frames of video(webm) at 25 frames per second...\n"));
    ASSERT_TRUE(s.wait_for("Done capturing!.\n", 60000));
    EXPECT_EQ(s.stop(), 0);
    std::string info = probe(s.dir().file("video.webm"));
    EXPECT_NE(info.find("codec_name=vp9"), std::string::npos) << info;
    EXPECT_NE(info.find("ALPHA_MODE=1"), std::string::npos) << info;
    EXPECT_NE(info.find("nb_read_frames=10"), std::string::npos) << info;
}

TEST(Capture, WithoutAnEncoderFallsBackToAStill) {
    Session s;
    ASSERT_TRUE(start_drawing_red(&s, s.dir().path())); // a search path with no ffmpeg on it
    ASSERT_TRUE(s.command("capture 10 t", "Couldn't capture video, failed to open ffmpeg.exe.\n"));
    ASSERT_TRUE(s.wait_for("Saved frame image as 'capture0.png'.\n"));
    EXPECT_TRUE(s.dir().exists("capture0.png"));
    EXPECT_FALSE(s.dir().exists("video.webm"));
    EXPECT_EQ(s.stop(), 0);
}

TEST(Capture, TheFirstFrameAfterAResizeIsCaptured) {
    Session s;
    ASSERT_TRUE(start_drawing_red(&s));
    const struct {
        const char* command;
        uint32_t width, height;
    } resizes[] = {{"windowWidth 640", 640, 600},
                   {"windowHeight 500", 640, 500},
                   {"windowWidth 700", 700, 500},
                   {"windowHeight 650", 700, 650}};
    for (const auto& resize : resizes) {
        ASSERT_TRUE(s.command(resize.command, "Window "));
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(s.capture_still(nullptr, &width, &height));
        EXPECT_EQ(width, resize.width);
        EXPECT_EQ(height, resize.height);
        Rgba middle = s.pixel(int(width) / 2, int(height) / 2);
        EXPECT_EQ(middle.r, 255) << resize.command;
        EXPECT_EQ(s.pixel(0, 0).r, 255) << resize.command;
        EXPECT_EQ(s.pixel(int(width) - 1, int(height) - 1).r, 255) << resize.command;
    }
    EXPECT_EQ(s.stop(), 0);
}

// Every pixel says where it is: red and green are x and y (counted from the bottom) mod 256, blue
// holds what is above 255 of each. Displaced or stale rows cannot pass for the right picture.
static const char position_body[] =
    "vec2 p = floor(gl_FragCoord.xy);\n"
    "gl_FragColor = vec4(mod(p, 256.0) / 255.0, (floor(p.x / 256.0) * 16.0 + floor(p.y / "
    "256.0)) / 255.0, 1.0 - step(2.0, sampled));";

// The position shader drawing straight to the window, or sampling its own output so that it
// draws into a render target that is blitted to the window.
static std::string position_shader(bool sampled) {
    return sampled ? test_shader("uniform sampler2D Buffer0;\n",
                                 std::string("float sampled = texture(Buffer0, uv).a;\n") +
                                     position_body)
                   : test_shader("", std::string("float sampled = 0.0;\n") + position_body);
}

// Pixels of an RGB(A) picture, bottom row first, that do not hold their own position.
static int misplaced_pixels(const uint8_t* pixels, uint32_t channels, uint32_t width,
                            uint32_t height) {
    int wrong = 0;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t* p = pixels + (size_t(y) * width + x) * channels;
            if (p[0] != x % 256 || p[1] != y % 256 || p[2] != (x / 256) * 16 + y / 256) wrong++;
        }
    return wrong;
}

TEST(Capture, ResizesShowAndCaptureTheNewSizeWhole) {
    const struct {
        const char* command;
        uint32_t width, height;
    } resizes[] = {{"windowHeight 150", 800, 150}, {"windowWidth 200", 200, 150},
                   {"windowWidth 240", 240, 150},  {"windowHeight 200", 240, 200},
                   {"windowWidth 101", 101, 200},  {"windowHeight 75", 101, 75},
                   {"windowWidth 800", 800, 75},   {"windowHeight 600", 800, 600}};
    for (bool sampled : {false, true})
        for (bool rendering : {true, false}) {
            SCOPED_TRACE(std::string(sampled ? "blit path" : "direct path") +
                         (rendering ? ", rendering on" : ", rendering off"));
            Session s;
            s.dir().write("position.glsl", position_shader(sampled));
            ASSERT_TRUE(s.start());
            ASSERT_TRUE(s.command("shader 0 position.glsl", "Pass 0 is using shader"));
            if (rendering) {
                ASSERT_TRUE(s.command("render start", "Rendering: On"));
            }
            for (const auto& resize : resizes) {
                SCOPED_TRACE(resize.command);
                ASSERT_TRUE(s.command(resize.command, "Window "));
                std::vector<uint8_t> pixels;
                uint32_t width = 0, height = 0;
                ASSERT_TRUE(s.capture_still(&pixels, &width, &height));
                ASSERT_EQ(width, resize.width);
                ASSERT_EQ(height, resize.height);
                EXPECT_EQ(misplaced_pixels(pixels.data(), 4, width, height), 0);
                // The window shows the same picture (the capture's frame has been presented).
                XWindowPicture shown;
                ASSERT_TRUE(x_window_read("Glimmerbox", &shown));
                ASSERT_EQ(shown.width, resize.width);
                ASSERT_EQ(shown.height, resize.height);
                EXPECT_EQ(misplaced_pixels(shown.pixels.data(), 3, shown.width, shown.height), 0);
            }
            EXPECT_EQ(s.stop(), 0);
        }
}
