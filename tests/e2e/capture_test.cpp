// Stills and videos captured by the real binary.
#include "support/process.h"
#include "support/session.h"
#include "support/x_window.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// End-to-end tests that start the program in a Session, send it text commands, wait for its
// replies, and check the stills and videos it writes. Stills and window contents are read back as
// pixels. Videos are examined after the session stops, by running ffprobe or ffmpeg as child
// processes. Some tests draw with a shader that encodes each pixel's position, so displaced rows
// show up. Others put a fake ffmpeg script first on the search path to make the encoder fail or
// stall. Every test expects stop() to return 0; red_shader_body draws opaque pure red, checked as
// r 255 and g 0.
static const char red_shader_body[] = "gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);";

// ffprobe's view of the first video stream: codec, width, height, frames read, tags.
static std::string probe(const std::string& file) {
    // -count_frames makes ffprobe decode the stream, so nb_read_frames is a real count.
    // noprint_wrappers=1 prints plain key=value lines, which the tests match with find.
    ChildProcess ffprobe("/usr/bin/ffprobe",
                         {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,width,height,nb_read_frames:stream_tags", "-of",
                          "default=noprint_wrappers=1", file},
                         "/");
    // An empty result makes every later find check fail, and the printed info shows nothing was
    // read.
    if (!ffprobe.started()) return "";
    // Nothing is fed to ffprobe, so its input is closed before waiting for it to exit and
    // collecting what it printed.
    ffprobe.close_input();
    ffprobe.wait_exit(60000);
    return ffprobe.output();
}

// Starts the binary with pass 0 drawing pure red, on the search path given (empty: the usual one).
static bool start_drawing_red(Session* s, const std::string& path_override = "") {
    // The shader is written into the session's folder before start, so "shader 0 red.glsl" can
    // load it by relative name.
    s->dir().write("red.glsl", test_shader("", red_shader_body));
    // The && short-circuits, so no command is sent if the binary failed to start.
    return s->start({}, true, path_override) &&
           s->command("shader 0 red.glsl", "Pass 0 is using shader");
}

TEST(Capture, StillReplacesCapture0AndKeepsRenderingOff) {
    Session s;
    ASSERT_TRUE(start_drawing_red(&s));
    // A bare "capture" makes a single still, named capture0.png.
    ASSERT_TRUE(s.command("capture", "Capturing image...\n"));
    ASSERT_TRUE(s.wait_for("Saved frame image as 'capture0.png'.\n"));
    ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
    // The point (400, 300) is the middle of the 800 x 600 window used when no size is set.
    Rgba p = s.pixel(400, 300);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 0);
    // Two frames in all: one for the capture command and one for capture_still, while rendering
    // stays off.
    EXPECT_TRUE(s.command("render", "Rendering: Off, Frame: 2.\n")) << "one frame per capture";
    EXPECT_EQ(s.stop(), 0);
}

TEST(Capture, TenFramesOfMp4) {
    Session s;
    ASSERT_TRUE(start_drawing_red(&s));
    ASSERT_TRUE(s.command("windowWidth 320", "Window width is 320.\n"));
    ASSERT_TRUE(s.command("windowHeight 240", "Window height is 240.\n"));
    // No framerate is set here, so the reply shows the 50 frames per second used when none is
    // given; a count without a flag picks mp4.
    ASSERT_TRUE(
        s.command("capture 10", "Capturing 10 frames of video(mp4) at 50 frames per second...\n"));
    ASSERT_TRUE(s.wait_for("Done capturing!.\n", 60000));
    // Rendering was off before the capture and is off again afterwards.
    EXPECT_TRUE(s.command("render", "Rendering: Off, Frame: 10.\n"));
    EXPECT_EQ(s.stop(), 0);
    // ffprobe must report h264 at exactly the window size, with all ten frames readable.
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
    // The reply must name webm, so a trailing space after the count still selects the transparent
    // format that "t" selects elsewhere.
    ASSERT_TRUE(s.command("capture 10 ",
                          "Capturing 10 frames of video(webm) at 25 frames per second...\n"));
    ASSERT_TRUE(s.wait_for("Done capturing!.\n", 60000));
    EXPECT_EQ(s.stop(), 0);
    std::string info = probe(s.dir().file("video.webm"));
    EXPECT_NE(info.find("codec_name=vp9"), std::string::npos) << info;
    // ALPHA_MODE=1 comes from the stream tags that probe asks for.
    EXPECT_NE(info.find("ALPHA_MODE=1"), std::string::npos) << info;
    EXPECT_NE(info.find("nb_read_frames=10"), std::string::npos) << info;
}

TEST(Capture, WithoutAnEncoderFallsBackToAStill) {
    Session s;
    // The session's own folder holds no ffmpeg, so launching the encoder fails.
    ASSERT_TRUE(start_drawing_red(&s, s.dir().path())); // a search path with no ffmpeg on it
    ASSERT_TRUE(s.command("capture 10 t", "Couldn't capture video, failed to open ffmpeg.exe.\n"));
    ASSERT_TRUE(s.wait_for("Saved frame image as 'capture0.png'.\n"));
    EXPECT_TRUE(s.dir().exists("capture0.png"));
    // The fallback writes a still, and no video file appears.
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
        // The middle and two opposite corners must all be red; a frame taken at the old size would
        // leave unpainted pixels inside the new bounds.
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
    // In the sampled variant, reading Buffer0 makes pass 0 depend on its own output. The alpha
    // term leaves the colour unchanged either way.
    return sampled ? test_shader("uniform sampler2D Buffer0;\n",
                                 std::string("float sampled = texture(Buffer0, uv).a;\n") +
                                     position_body)
                   : test_shader("", std::string("float sampled = 0.0;\n") + position_body);
}

// Pixels of an RGB(A) picture, bottom row first, that do not hold their own position.
static int misplaced_pixels(const uint8_t* pixels, uint32_t channels, uint32_t width,
                            uint32_t height) {
    // Only channels 0 to 2 are compared, so the same count works on 4-channel stills and 3-channel
    // window pictures. Worked example: the pixel at (300, 10) must hold 44, 10 and 16.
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
    // Four sessions run: direct and blit paths, each with rendering on and off.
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
                // Sizes are asserted rather than expected, because misplaced_pixels walks the
                // buffer using these dimensions.
                ASSERT_EQ(width, resize.width);
                ASSERT_EQ(height, resize.height);
                EXPECT_EQ(misplaced_pixels(pixels.data(), 4, width, height), 0);
                // The window shows the same picture (the capture's frame has been presented).
                XWindowPicture shown;
                // The window is found by its title and read as 3 channels per pixel.
                ASSERT_TRUE(x_window_read("Glimmerbox", &shown));
                ASSERT_EQ(shown.width, resize.width);
                ASSERT_EQ(shown.height, resize.height);
                EXPECT_EQ(misplaced_pixels(shown.pixels.data(), 3, shown.width, shown.height), 0);
            }
            EXPECT_EQ(s.stop(), 0);
        }
}

// A folder with an `ffmpeg` stand-in running `script`, to put first on the search path.
static std::string encoder_stand_in(Session* s, const std::string& script) {
    std::string bin = s->dir().file("bin");
    // mkdir's result is ignored. chmod makes the script executable so it can be run as ffmpeg.
    mkdir(bin.c_str(), 0755);
    std::string path = s->dir().write("bin/ffmpeg", "#!/bin/sh\n" + script + "\n");
    chmod(path.c_str(), 0755);
    // The bin folder comes first, so this ffmpeg is found before any in /usr/bin.
    return bin + ":/usr/bin:/bin";
}

TEST(Capture, AnEncoderThatFailsIsReportedAndTheProgramGoesOn) {
    const struct {
        const char* what;
        const char* script;
        const char* report;
    } cases[] = {
        {"dies early", "head -c 1000 > /dev/null; exit 1",
         "Capture of 'video.mp4' failed: ffmpeg exited with status 1 after "},
        {"takes every frame, then fails", "cat > /dev/null; exit 1",
         "Capture of 'video.mp4' failed: ffmpeg exited with status 1 after 5 of 5 frames.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.dir().write("red.glsl", test_shader("", red_shader_body));
        ASSERT_TRUE(s.start({}, true, encoder_stand_in(&s, c.script)));
        ASSERT_TRUE(s.command("shader 0 red.glsl", "Pass 0 is using shader"));
        ASSERT_TRUE(s.command("windowWidth 64", "Window width is 64.\n"));
        ASSERT_TRUE(s.command("windowHeight 48", "Window height is 48.\n"));
        // The window is kept at 64 x 48, so the frames are small.
        ASSERT_TRUE(s.command("capture 5", "Capturing 5 frames of video(mp4)"));
        EXPECT_TRUE(s.wait_for(c.report));
        // Alive and answering; no success was claimed.
        EXPECT_TRUE(s.command("render", "Rendering: Off"));
        // A failed video must never print the success line.
        EXPECT_EQ(s.output().find("Done capturing!."), std::string::npos) << s.output();
        EXPECT_EQ(s.stop(), 0);
    }
}

TEST(Capture, AStalledEncoderIsGivenUpAndAQuitIsHonoured) {
    Session s;
    s.dir().write("red.glsl", test_shader("", red_shader_body));
    // exec replaces the shell with sleep, which never reads its input, so the pipe fills and
    // writing stalls.
    ASSERT_TRUE(s.start({}, true, encoder_stand_in(&s, "exec sleep 3600")));
    ASSERT_TRUE(s.command("shader 0 red.glsl", "Pass 0 is using shader"));
    // 800 x 600 frames: the first one already fills the pipe of an encoder that never reads.
    ASSERT_TRUE(s.command("capture 50", "Capturing 50 frames of video(mp4)"));
    // The stall is reported after 5 seconds with 0 frames taken, and the binary keeps answering
    // commands.
    EXPECT_TRUE(s.wait_for("Capture of 'video.mp4' failed: ffmpeg took no frame data for 5 "
                           "seconds after 0 of 50 frames, so it was stopped.\n"));
    EXPECT_TRUE(s.command("render", "Rendering: Off"));
    // Stalled again, SIGTERM ends the program in order: the video is given up on, exit 0.
    ASSERT_TRUE(s.command("capture 50", "Capturing 50 frames of video(mp4)"));
    // stop() ends the session during the second stall. The output must show the video being
    // finished with 0 of 50 frames, and still no success line.
    EXPECT_EQ(s.stop(), 0);
    EXPECT_NE(s.output().find("Finishing 'video.mp4' with 0 of 50 frames before quitting...\n"),
              std::string::npos)
        << s.output();
    EXPECT_EQ(s.output().find("Done capturing!."), std::string::npos) << s.output();
}

TEST(Capture, OddWindowSizesMakeWholeVideos) {
    Session s;
    s.dir().write("position.glsl", position_shader(false));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.command("shader 0 position.glsl", "Pass 0 is using shader"));
    ASSERT_TRUE(s.command("windowWidth 101", "Window width is 101.\n"));
    ASSERT_TRUE(s.command("windowHeight 75", "Window height is 75.\n"));
    // The same window size is captured both as mp4 and as transparent webm ("t").
    for (const char* command : {"capture 5", "capture 5 t"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(s.command(command, "Capturing 5 frames"));
        ASSERT_TRUE(s.wait_for("Done capturing!.\n", 60000));
        // The title shows the program's name again.
        EXPECT_EQ(x_window_title("Glimmerbox"), "Glimmerbox");
    }
    EXPECT_EQ(s.stop(), 0);
    // Padded by one column and one row.
    for (const char* file : {"video.mp4", "video.webm"}) {
        std::string info = probe(s.dir().file(file));
        // This single search relies on ffprobe printing width, height and nb_read_frames on
        // consecutive lines.
        EXPECT_NE(info.find("width=102\nheight=76\nnb_read_frames=5"), std::string::npos) << info;
    }
}

TEST(Capture, AStillThatCannotBeWrittenIsNotReportedAsSaved) {
    Session s;
    ASSERT_TRUE(start_drawing_red(&s));
    // capture0.png is made a link to /dev/full, where writes fail for lack of space. symlink
    // returns 0 on success.
    ASSERT_EQ(symlink("/dev/full", s.dir().file("capture0.png").c_str()), 0);
    ASSERT_TRUE(s.command("capture", "Capturing image...\n"));
    // The failure must be reported instead of "Saved", and the program must go on answering.
    EXPECT_TRUE(s.wait_for("Couldn't write frame image 'capture0.png'.\n"));
    EXPECT_TRUE(s.command("render", "Rendering: Off"));
    EXPECT_EQ(s.output().find("Saved frame image"), std::string::npos) << s.output();
    EXPECT_EQ(s.stop(), 0);
}

// The first frame of a video, decoded with `decoder`, as RGBA rows from the top.
static std::string decoded_first_frame(const std::string& file, const std::string& decoder) {
    // Decodes one frame with the named decoder and writes it to standard output as raw RGBA. The
    // result's size is width * height * 4 when decoding works.
    ChildProcess ffmpeg("/usr/bin/ffmpeg",
                        {"-v", "error", "-c:v", decoder, "-i", file, "-frames:v", "1", "-f",
                         "rawvideo", "-pix_fmt", "rgba", "-"},
                        "/");
    if (!ffmpeg.started()) return "";
    ffmpeg.close_input();
    ffmpeg.wait_exit(60000);
    return ffmpeg.output();
}

TEST(Capture, TransparentVideoAndStillsKeepTheShadersAlpha) {
    // Quarters from the left: alpha 0, 0.5 and 1, then opaque pure green, which is keyed out.
    const std::string body = "gl_FragColor = uv.x < 0.25 ? vec4(1.0, 0.0, 0.0, 0.0)\n"
                             "  : uv.x < 0.5 ? vec4(0.0, 0.0, 1.0, 0.5)\n"
                             "  : uv.x < 0.75 ? vec4(1.0, 1.0, 0.0, 1.0)\n"
                             "  : vec4(0.0, 1.0, 0.0, 1.0);\n";
    for (bool sampled : {false, true}) {
        SCOPED_TRACE(sampled ? "blit path" : "direct path");
        Session s;
        // In the blit variant, step(2.0, a) adds 0 for any alpha below 2, so sampling Buffer0
        // leaves the picture unchanged.
        s.dir().write("alpha.glsl", sampled ? test_shader("uniform sampler2D Buffer0;\n",
                                                          body + "gl_FragColor.a += step(2.0, "
                                                                 "texture(Buffer0, uv).a);")
                                            : test_shader("", body));
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.command("shader 0 alpha.glsl", "Pass 0 is using shader"));
        ASSERT_TRUE(s.command("windowWidth 160", "Window width is 160.\n"));
        ASSERT_TRUE(s.command("windowHeight 120", "Window height is 120.\n"));
        ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
        EXPECT_EQ(s.pixel(20, 60).a, 0);
        // Alpha 0.5 becomes 128, give or take one for rounding.
        EXPECT_NEAR(s.pixel(60, 60).a, 128, 1);
        EXPECT_EQ(s.pixel(100, 60).a, 255);
        EXPECT_EQ(s.pixel(140, 60).a, 255) << "stills are not keyed";

        ASSERT_TRUE(s.command("capture 3 t", "Capturing 3 frames of video(webm)"));
        ASSERT_TRUE(s.wait_for("Done capturing!.\n", 60000));
        EXPECT_EQ(s.stop(), 0);
        std::string frame = decoded_first_frame(s.dir().file("video.webm"), "libvpx-vp9");
        // A wrong size means decoding failed or the frame size changed; the index below would then
        // be meaningless.
        ASSERT_EQ(frame.size(), 160u * 120 * 4);
        // Reads the alpha byte of column x on row 60 from the top, the middle row of the 120.
        auto alpha = [&](int x) { return int(uint8_t(frame[(60 * 160 + x) * 4 + 3])); };
        // The video checks allow a few levels of error, because the video encoding need not keep
        // exact values.
        EXPECT_LE(alpha(20), 2);
        EXPECT_NEAR(alpha(60), 128, 4);
        EXPECT_GE(alpha(100), 253);
        EXPECT_LE(alpha(140), 2) << "pure green is keyed out";
    }
}

TEST(Capture, TheTitleShowsProgressAndAQuitFinishesAValidVideo) {
    Session s;
    ASSERT_TRUE(start_drawing_red(&s));
    ASSERT_TRUE(s.command("windowWidth 320", "Window width is 320.\n"));
    ASSERT_TRUE(s.command("windowHeight 240", "Window height is 240.\n"));
    // 3000 frames is far more than can finish before the stop below, so the quit arrives
    // mid-capture.
    ASSERT_TRUE(s.command("capture 3000 t", "Capturing 3000 frames of video(webm)"));
    // Wait until some frames have gone to the encoder, as the title tells.
    std::string title;
    // Polls at most 600 times, 50 ms apart (about 30 seconds), until the title shows at least 3
    // frames taken. sscanf returns 1 only when the count was parsed.
    for (int i = 0; i < 600; i++) {
        title = x_window_title("Glimmerbox");
        int taken = 0;
        if (sscanf(title.c_str(), "Glimmerbox - capturing %d/3000", &taken) == 1 && taken >= 3)
            break;
        usleep(50 * 1000);
    }
    // Checked after the loop, so a title that never showed progress fails here with its text
    // printed.
    ASSERT_NE(title.find("Glimmerbox - capturing "), std::string::npos) << title;
    EXPECT_EQ(s.stop(), 0);
    EXPECT_NE(s.output().find("Finishing 'video.webm' with "), std::string::npos) << s.output();
    EXPECT_EQ(s.output().find("failed"), std::string::npos) << s.output();
    std::string info = probe(s.dir().file("video.webm"));
    EXPECT_NE(info.find("codec_name=vp9"), std::string::npos) << info;
    // The webm left behind by quitting must be vp9 with at least one readable frame.
    EXPECT_EQ(info.find("nb_read_frames=0"), std::string::npos) << info;
}
