#include "frame/capture.h"

#include "base/print.h"
#include "formats/png.h"
#include "support/gl_context.h"
#include "support/temp_dir.h"

#include <GL/glew.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Captures write into the working directory, so every test runs in its own temporary one.
class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = gl_test_window();
        ASSERT_NE(window, nullptr);
        if (window->width != 800 || window->height != 600) window_resize(window, 800, 600);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved_directory = cwd;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        settings.window_width = 800;
        settings.window_height = 600;
        settings.framerate = 30;
        print_set_capture(&messages);
    }
    void TearDown() override {
        capture_end(&state, &capturing);
        print_set_capture(nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!saved_path.empty()) setenv("PATH", saved_path.c_str(), 1);
        if (!saved_directory.empty()) {
            EXPECT_EQ(chdir(saved_directory.c_str()), 0);
        }
    }

    // Points the search path at one folder of the test's own for the rest of the test.
    void set_search_path(const std::string& folder) {
        const char* path = getenv("PATH");
        saved_path = path ? path : "/usr/bin:/bin";
        setenv("PATH", folder.c_str(), 1);
    }

    void start(int32_t frames, bool transparent = false) {
        capture_start(&state, &capturing, frames, transparent, &settings, window);
    }
    void frame() { capture_frame(&state, &capturing, window); }
    // Polls, as the main loop does every turn, until the encoder of a finished video has exited.
    void finish() {
        for (int i = 0; i < 60000 && state.finishing; i++) {
            capture_poll(&state);
            usleep(1000);
        }
    }

    AppWindow* window = nullptr;
    TempDir dir;
    std::string saved_directory;
    std::string saved_path;
    std::string messages;
    Settings settings = {};
    CaptureState state = {};
    bool capturing = false;
};

struct Rgba {
    uint8_t r, g, b, a;
};

// Clears a rectangle of the bound draw framebuffer to a colour, leaving the scissor box as the
// rest of the program expects it (the whole window).
static void fill(int x, int y, int width, int height, Rgba colour) {
    GLboolean scissor_on = glIsEnabled(GL_SCISSOR_TEST);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, 800, 600);
    if (!scissor_on) glDisable(GL_SCISSOR_TEST);
}

static void fill_halves(Rgba top, Rgba bottom) {
    fill(0, 300, 800, 300, top);
    fill(0, 0, 800, 300, bottom);
    glFlush();
}

static const Rgba red = {255, 0, 0, 255}, blue = {0, 0, 255, 255}, green = {0, 255, 0, 255},
                  yellow = {255, 255, 0, 255};

// An RGBA8 colour target standing in for the last pass's render target; bound for drawing and
// reading while it lives.
struct ColourTarget {
    GLuint texture = 0, framebuffer = 0;
    ColourTarget(int width, int height) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }
    ~ColourTarget() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    bool complete() const {
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
};

struct Image {
    ImageInfo info;
    std::vector<uint8_t> pixels; // bottom row first
    Rgba at(uint32_t x, uint32_t y_from_bottom) const {
        const uint8_t* p = &pixels[(size_t(y_from_bottom) * info.width + x) * info.channels];
        return {p[0], p[1], p[2], info.channels == 4 ? p[3] : uint8_t(255)};
    }
};

static bool read_png(const std::string& path, Image* image) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    uint8_t* pixels = read_png_image(file, &image->info);
    fclose(file);
    if (!pixels) return false;
    image->pixels.assign(pixels, pixels + size_t(image->info.width) * image->info.height *
                                              image->info.channels);
    free(pixels);
    return true;
}

static void expect_colour(Rgba got, Rgba want, int tolerance = 0) {
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
    EXPECT_NEAR(got.a, want.a, tolerance);
}

static std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

static std::string probe(const std::string& file) {
    return run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
               "stream=codec_name,width,height,nb_read_frames:stream_tags=alpha_mode "
               "-of default=noprint_wrappers=1 " +
               file);
}

// The first frame of a video decoded to top-down RGBA (with the decoder given, for VP9 alpha).
static Image first_frame(const std::string& file, const std::string& decoder = "") {
    std::string bytes = run("ffmpeg -v error " + (decoder.empty() ? "" : "-c:v " + decoder) +
                            " -i " + file + " -frames:v 1 -f rawvideo -pix_fmt rgba -");
    Image image = {{800, 600, 4}, {}};
    // Stored bottom row first like everything else here.
    if (bytes.size() == 800 * 600 * 4)
        for (int row = 599; row >= 0; --row)
            image.pixels.insert(image.pixels.end(), bytes.begin() + row * 3200,
                                bytes.begin() + (row + 1) * 3200);
    return image;
}

TEST_F(CaptureTest, StillImageIsTheWindowRightSideUpAndReplacesTheLastOne) {
    struct Case {
        int32_t frames;
        Rgba top, bottom;
    } cases[] = {{0, red, blue}, {-3, green, yellow}}; // below 0 is a still image as well
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        messages.clear();
        fill_halves(c.top, c.bottom);
        start(c.frames);
        EXPECT_EQ(messages, "Capturing image...\n");
        EXPECT_TRUE(capturing);
        frame();
        EXPECT_EQ(messages, "Capturing image...\nSaved frame image as 'capture0.png'.\n");
        EXPECT_FALSE(capturing);
        EXPECT_EQ(state.capture_pixels, nullptr);

        Image image;
        ASSERT_TRUE(read_png("capture0.png", &image));
        EXPECT_EQ(image.info.width, 800u);
        EXPECT_EQ(image.info.height, 600u);
        EXPECT_EQ(image.info.channels, 4u);
        expect_colour(image.at(0, 599), c.top);
        expect_colour(image.at(799, 300), c.top);
        expect_colour(image.at(0, 0), c.bottom);
        expect_colour(image.at(799, 299), c.bottom);
    }
    frame(); // idle: nothing happens
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 2);
}

TEST_F(CaptureTest, StillImageOfAnOddSizedWindow) {
    // 801 x 601 x 4 pixel bytes are not a multiple of 8: the row table after them stays aligned.
    window_resize(window, 801, 601);
    {
        ColourTarget target(801, 601); // the resized X window may lag; a target does not
        ASSERT_TRUE(target.complete());
        fill(0, 0, 801, 601, blue);
        fill(800, 600, 1, 1, yellow); // the top-right pixel
        start(0);
        frame();
    }
    window_resize(window, 800, 600);
    Image image;
    ASSERT_TRUE(read_png("capture0.png", &image));
    EXPECT_EQ(image.info.width, 801u);
    EXPECT_EQ(image.info.height, 601u);
    expect_colour(image.at(800, 600), yellow);
    expect_colour(image.at(799, 600), blue);
    expect_colour(image.at(800, 599), blue);
}

TEST_F(CaptureTest, ReadsTheReadFramebufferThatPresentationLeftBound) {
    const Rgba half_clear = {10, 200, 30, 128};
    {
        ColourTarget target(800, 600);
        ASSERT_TRUE(target.complete());
        fill_halves(half_clear, yellow);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        fill_halves(red, blue); // the window shows something else
        start(0);
        frame();
    }
    Image image;
    ASSERT_TRUE(read_png("capture0.png", &image));
    expect_colour(image.at(400, 599), half_clear);
    expect_colour(image.at(400, 0), yellow);
}

TEST_F(CaptureTest, TenFramesMakeAnUprightH264VideoOfTheWindowSize) {
    start(10);
    EXPECT_EQ(messages, "Capturing 10 frames of video(mp4) at 30 frames per second...\n");
    ASSERT_TRUE(capturing);
    EXPECT_TRUE(state.encoder.running);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(capturing);
        fill_halves(red, i % 2 ? blue : yellow);
        frame();
    }
    // The encoder finishes the file while the program goes on; polling reports its end.
    EXPECT_FALSE(capturing);
    EXPECT_EQ(state.capture_pixels, nullptr);
    finish();
    EXPECT_EQ(messages, "Capturing 10 frames of video(mp4) at 30 frames per second...\n"
                        "Done capturing!.\n");
    EXPECT_FALSE(state.encoder.running);
    EXPECT_EQ(state.captured_frames, 10);

    EXPECT_EQ(probe("video.mp4"), "codec_name=h264\nwidth=800\nheight=600\nnb_read_frames=10\n");
    Image first = first_frame("video.mp4");
    ASSERT_EQ(first.pixels.size(), 800u * 600 * 4);
    expect_colour(first.at(400, 500), red, 12);
    expect_colour(first.at(400, 100), yellow, 12);
    EXPECT_FALSE(dir.exists("capture0.png"));
}

TEST_F(CaptureTest, TransparentVideoIsVp9KeepingAlphaAndKeyingOutGreen) {
    // Drawn straight into the window, which has an alpha channel: quarters of alpha 0, about a
    // half and 1, and one of opaque pure green, which is keyed out.
    const Rgba clear = {255, 0, 0, 0}, half = {0, 0, 255, 128}, opaque = yellow;
    fill(0, 0, 200, 600, clear);
    fill(200, 0, 200, 600, half);
    fill(400, 0, 200, 600, opaque);
    fill(600, 0, 200, 600, green);
    glFlush();
    start(3, true);
    EXPECT_EQ(messages, "Capturing 3 frames of video(webm) at 30 frames per second...\n");
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_FALSE(capturing);
    finish();
    EXPECT_EQ(messages, "Capturing 3 frames of video(webm) at 30 frames per second...\n"
                        "Done capturing!.\n");

    // Matroska stores tag names in capitals.
    EXPECT_EQ(probe("video.webm"),
              "codec_name=vp9\nwidth=800\nheight=600\nnb_read_frames=3\nTAG:ALPHA_MODE=1\n");
    Image first = first_frame("video.webm", "libvpx-vp9");
    ASSERT_EQ(first.pixels.size(), 800u * 600 * 4);
    EXPECT_LE(first.at(100, 300).a, 4);
    EXPECT_NEAR(first.at(300, 300).a, 128, 4);
    EXPECT_GE(first.at(500, 300).a, 251);
    expect_colour(first.at(500, 300), {255, 255, 0, 255}, 12);
    EXPECT_LE(first.at(700, 300).a, 4);
}

TEST_F(CaptureTest, WithoutAnEncoderOnTheSearchPathAStillImageIsTaken) {
    TempDir empty;
    set_search_path(empty.path());
    fill_halves(red, blue);
    start(10);
    EXPECT_EQ(messages, "Couldn't capture video, failed to open ffmpeg.exe.\n");
    EXPECT_EQ(state.capture_frames, 0);
    EXPECT_TRUE(capturing);
    frame();
    EXPECT_EQ(messages, "Couldn't capture video, failed to open ffmpeg.exe.\n"
                        "Saved frame image as 'capture0.png'.\n");
    EXPECT_FALSE(capturing);
    Image image;
    ASSERT_TRUE(read_png("capture0.png", &image));
    expect_colour(image.at(0, 599), red);
    EXPECT_FALSE(dir.exists("video.mp4"));
}

TEST_F(CaptureTest, AnEncoderThatExitsEarlyEndsTheCaptureWithItsStatus) {
    std::string bin = dir.file("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    std::string fake = dir.write("bin/ffmpeg", "#!/bin/sh\nexit 1\n");
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    set_search_path(bin);

    fill_halves(red, blue);
    start(3);
    std::string started = "Capturing 3 frames of video(mp4) at 30 frames per second...\n";
    EXPECT_EQ(messages, started);
    // Frames are larger than the pipe holds: a write meets the exit, and the capture ends there
    // (at the latest with its last frame), saying why; no false success.
    for (int i = 0; i < 3 && capturing; ++i)
        frame();
    EXPECT_EQ(messages, started + "Error outputting to ffmpeg.\n"
                                  "Capture of 'video.mp4' failed: ffmpeg exited with status 1 "
                                  "after 0 of 3 frames.\n");
    EXPECT_FALSE(capturing);
    EXPECT_FALSE(state.encoder.running);
    EXPECT_EQ(state.capture_pixels, nullptr);
}

TEST_F(CaptureTest, ANewCaptureFinishesTheRunningOneFirst) {
    fill_halves(red, blue);
    start(10);
    frame();
    frame();
    start(0);
    // The first encoder was closed and waited for: its file holds the two frames it was given.
    EXPECT_EQ(probe("video.mp4"), "codec_name=h264\nwidth=800\nheight=600\nnb_read_frames=2\n");
    EXPECT_FALSE(state.encoder.running);
    EXPECT_EQ(state.captured_frames, 0);
    frame();
    EXPECT_EQ(messages, "Capturing 10 frames of video(mp4) at 30 frames per second...\n"
                        "Capturing image...\nSaved frame image as 'capture0.png'.\n");
    EXPECT_TRUE(dir.exists("capture0.png"));
}

TEST_F(CaptureTest, AResizeEndsTheCaptureAndKeepsWhatWasWritten) {
    fill_halves(red, blue);
    start(5);
    frame();
    frame();
    capture_window_resized(&state, &capturing, window); // same size: goes on
    EXPECT_TRUE(capturing);
    window_resize(window, 640, 480);
    capture_window_resized(&state, &capturing, window);
    EXPECT_FALSE(capturing);
    EXPECT_FALSE(state.encoder.running);
    EXPECT_EQ(state.capture_pixels, nullptr);
    EXPECT_EQ(messages, "Capturing 5 frames of video(mp4) at 30 frames per second...\n"
                        "Capture ended after 2 of 5 frames: the window was resized.\n");
    EXPECT_EQ(probe("video.mp4"), "codec_name=h264\nwidth=800\nheight=600\nnb_read_frames=2\n");

    // A resize nobody reported is caught by the frame itself, before reading anything.
    messages.clear();
    window_resize(window, 800, 600);
    start(0);
    window_resize(window, 1024, 700);
    frame();
    EXPECT_FALSE(capturing);
    EXPECT_EQ(messages, "Capturing image...\nCapture cancelled: the window was resized.\n");
    EXPECT_FALSE(dir.exists("capture0.png"));
    window_resize(window, 800, 600);
}

TEST_F(CaptureTest, AStillThatCannotBeWrittenWholeIsReportedNeverSaved) {
    const struct {
        const char* what;
        bool (*block)();
        const char* message;
    } cases[] = {
        {"a folder in the way", [] { return mkdir("capture0.png", 0755) == 0; },
         "Couldn't create frame image 'capture0.png'.\n"},
        // Opens fine, but no byte can be written: a full disk.
        {"a full device", [] { return symlink("/dev/full", "capture0.png") == 0; },
         "Couldn't write frame image 'capture0.png'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("capture0.png");
        ASSERT_TRUE(c.block());
        messages.clear();
        start(0);
        frame();
        EXPECT_EQ(messages, std::string("Capturing image...\n") + c.message);
        EXPECT_FALSE(capturing);
        EXPECT_EQ(state.capture_pixels, nullptr);
    }
    std::filesystem::remove_all("capture0.png");
}
