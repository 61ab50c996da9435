// Stills and videos captured by the real binary.
#include "support/process.h"
#include "support/session.h"

#include <gtest/gtest.h>
#include <string>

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
