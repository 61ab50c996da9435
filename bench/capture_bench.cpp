// Video capture throughput: 300 frames of 800 x 600 into an mp4 through the capture path
// (glReadPixels and the pipe to ffmpeg), against ffmpeg encoding the same raw frames from a file
// with the same arguments. The ratio of the two frame rates is what the pipe and the read-back
// cost; 1.0 would mean capturing is as fast as the encoder alone.
#include "control/capture.h"
#include "core/print.h"
#include "platform/encoder.h"
#include "support/gl_context.h"
#include "support/temp_dir.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static const int bench_frames = 300;
static const int bench_width = 800, bench_height = 600, bench_rate = 30;

// A frame with motion in it, so the encoder has real work: a shifting background and two
// rectangles moving across it, drawn with scissored clears.
static void bench_draw_frame(int index) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, bench_width, bench_height);
    glClearColor(0.2f + 0.002f * index, 0.3f, 0.5f - 0.001f * index, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor((index * 5) % (bench_width - 120), 100 + (index * 3) % 300, 120, 90);
    glClearColor(1.0f, 0.8f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(bench_width - 200 - (index * 2) % 400, 50 + (index * 7) % 400, 200, 40);
    glClearColor(0.1f, 0.9f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, bench_width, bench_height);
    glFlush();
}

static double bench_seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Renders every frame, reads it back and stores it in `path` as the encoder would receive it.
static bool bench_write_raw_frames(const std::string& path) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    std::string pixels(size_t(bench_width) * bench_height * 4, '\0');
    for (int i = 0; i < bench_frames; ++i) {
        bench_draw_frame(i);
        glReadPixels(0, 0, bench_width, bench_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        fwrite(pixels.data(), 1, pixels.size(), file);
    }
    return fclose(file) == 0;
}

// The capture path as the main loop drives it: one capture_frame after each drawn frame.
static double bench_capture_seconds(AppWindow* window, const Settings* settings) {
    CaptureState capture = {};
    bool capturing = false;
    auto start = std::chrono::steady_clock::now();
    capture_start(&capture, &capturing, bench_frames, false, settings, window);
    for (int i = 0; capturing; ++i) {
        bench_draw_frame(i);
        capture_frame(&capture, &capturing, window);
    }
    return bench_seconds_since(start);
}

// ffmpeg alone on the same frames from a file, with the capture's arguments but its input.
static double bench_file_seconds(const std::string& raw_path) {
    char command[512];
    snprintf(command, sizeof command,
             "ffmpeg -loglevel quiet -nostdin -y -pix_fmt rgba -s %dx%d -r %d -f rawvideo -i %s "
             "-vcodec libx264 -pix_fmt yuv420p -frames:v %d -vf vflip video.mp4",
             bench_width, bench_height, bench_rate, raw_path.c_str(), bench_frames);
    Encoder encoder = {};
    auto start = std::chrono::steady_clock::now();
    if (!encoder_start(&encoder, command)) return -1.0;
    encoder_close(&encoder);
    return bench_seconds_since(start);
}

static void BM_CaptureMp4VersusFfmpegFromFile(benchmark::State& state) {
    AppWindow* window = gl_test_window();
    if (!window) {
        state.SkipWithError("no GL context");
        return;
    }
    if (window->width != uint32_t(bench_width) || window->height != uint32_t(bench_height))
        window_resize(window, bench_width, bench_height);
    Settings settings = {};
    settings.window_width = bench_width;
    settings.window_height = bench_height;
    settings.framerate = bench_rate;

    TempDir dir;
    std::string capture_dir = dir.file("capture"), file_dir = dir.file("file");
    // The raw frames live in memory when a memory file system is there, so that the reference
    // reads them as fast as the pipe delivers them and no disk write-back disturbs the timing.
    std::string raw_path = access("/dev/shm", W_OK) == 0
                               ? "/dev/shm/glimmerbox-capture-bench-" + std::to_string(getpid())
                               : dir.file("frames.rgba");
    char saved_directory[4096];
    if (mkdir(capture_dir.c_str(), 0755) != 0 || mkdir(file_dir.c_str(), 0755) != 0 ||
        !getcwd(saved_directory, sizeof saved_directory) || !bench_write_raw_frames(raw_path)) {
        unlink(raw_path.c_str());
        state.SkipWithError("could not prepare the frames");
        return;
    }
    std::string messages;
    print_set_capture(&messages); // keep the capture's lines out of the report

    double capture_total = 0, file_total = 0;
    // The two runs alternate which goes first, so neither always meets a warm or busy machine.
    int run = 0;
    for (auto _ : state) {
        double file_seconds = -1.0, capture_seconds = -1.0;
        for (int step = 0; step < 2; ++step) {
            bool file_step = (step + run) % 2 == 0;
            if (chdir(file_step ? file_dir.c_str() : capture_dir.c_str()) != 0) break;
            if (file_step)
                file_seconds = bench_file_seconds(raw_path);
            else
                capture_seconds = bench_capture_seconds(window, &settings);
        }
        ++run;
        if (file_seconds < 0 || capture_seconds < 0 ||
            messages.find("Error") != std::string::npos) {
            state.SkipWithError("ffmpeg did not run");
            break;
        }
        state.SetIterationTime(capture_seconds);
        capture_total += capture_seconds;
        file_total += file_seconds;
    }
    unlink(raw_path.c_str());
    print_set_capture(nullptr);
    if (chdir(saved_directory) != 0) state.SkipWithError("could not return to the working folder");

    double runs = double(state.iterations());
    if (capture_total > 0 && file_total > 0) {
        state.counters["capture_fps"] = bench_frames * runs / capture_total;
        state.counters["ffmpeg_file_fps"] = bench_frames * runs / file_total;
        state.counters["ratio"] = file_total / capture_total;
    }
}
BENCHMARK(BM_CaptureMp4VersusFfmpegFromFile)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
