// What a video file as a texture costs.
//
// Speed: two copies of the real binary draw the same 1920 x 1080 pass, one sampling a 1080p PNG
// and one a 1080p H.264 clip (made here by ffmpeg). Each captures 120 frames into video.mp4,
// alternating, timed from the capture command to "Done capturing!."; then each renders live for a
// few seconds and its reached frame rate is read from `info`. Medians are reported, and the
// clip's cost as a share of the PNG's.
//
// The pass slides the texture sideways a little every frame, so that the capture's encoder has a
// moving picture to encode from the PNG too: a still one costs x264 next to nothing, and the
// difference would then be the encoder's, not the texture's. A second pair of copies samples the
// same textures in a pass whose picture does not depend on them (a fixed gradient): there the
// difference is what the video texture itself costs (decoding, converting, the pipe, the upload),
// with the encoder's work the same for both.
//
// Memory: a video texture of the library, in this process, over an hour-long clip (the short clip
// repeated by stream copy, so no hour of encoding), read picture by picture for a stretch at
// each of several places through the hour, as a capture reads it; the resident memory of this
// process before, after and at its highest (from /proc) shows whether anything grows with the
// clip's length.
//
// Usage: video_bench [runs]: 3 runs by default. Needs a display (run under xvfb-run) and ffmpeg.
// SKIP_MEMORY=1 leaves the memory part out.
#include "base/print.h"
#include "bench_program.h"
#include "pass/video_texture.h"
#include "render/gl_setup.h"
#include "render/texture.h"
#include "support/gl_context.h"
#include "support/process.h"
#include "support/session.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

static const int bench_frames = 120;

static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

static bool run_ffmpeg(const std::vector<std::string>& arguments, const std::string& folder) {
    std::vector<std::string> all = {"-y", "-v", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ChildProcess make("/usr/bin/ffmpeg", all, folder);
    make.close_input();
    return make.wait_exit(1200000) == 0;
}

// Starts the binary drawing pass 0 from the texture `file` over a 1920 x 1080 window.
// Shows the texture, sliding; or, `hidden`, samples it without showing it (no texel is above 2).
static bool start_program(BenchProgram* program, const std::string& source_folder,
                          const std::string& file, bool hidden) {
    program->dir.write("tex.glsl", test_shader("uniform sampler2D tex;",
                                               hidden ? "gl_FragColor = vec4(uv, 0.5, 1.0) + "
                                                        "step(2.0, texture(tex, uv).r);"
                                                      : "gl_FragColor = texture(tex, fract(uv + "
                                                        "vec2(float(frame) / 240.0, 0.0)));"));
    std::string from = source_folder + "/" + file;
    if (symlink(from.c_str(), program->dir.file(file).c_str()) != 0) return false;
    program->process = std::make_unique<ChildProcess>(GLIMMERBOX_BINARY, std::vector<std::string>{},
                                                      program->dir.path());
    return program->process->started() && program->process->wait_for(glimmerbox_banner) &&
           bench_command(program, "windowWidth 1920", "Window width") &&
           bench_command(program, "windowHeight 1080", "Window height") &&
           bench_command(program, "framerate 60", "Framerate") &&
           bench_command(program, "shader 0 tex.glsl", "Pass 0 is using shader") &&
           bench_command(program, "options 0 {tex:\"" + file + "\"}", "Options:");
}

static double time_capture(BenchProgram* program) {
    program->process->send("render stop");
    auto start = Clock::now();
    program->process->send("capture " + std::to_string(bench_frames));
    if (!program->process->wait_for("Done capturing!.\n", 600000)) return -1.0;
    return seconds_since(start);
}

// Renders live for `seconds` and returns the frame rate `info` says was reached.
static double live_rate(BenchProgram* program, double seconds) {
    program->process->send("render start");
    std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000)));
    program->process->send("info");
    if (!program->process->wait_for("Frame rate: 60 asked, ")) return -1.0;
    std::string rest = program->process->drain(500);
    program->process->send("render pause");
    return atof(rest.c_str());
}

static int bench_memory(const std::string& folder) {
    // 360 copies of the 10-second clip: an hour.
    std::string list;
    for (int i = 0; i < 360; i++)
        list += "file 'clip.mp4'\n";
    FILE* file = fopen((folder + "/list.txt").c_str(), "w");
    if (!file) return 1;
    fputs(list.c_str(), file);
    fclose(file);
    if (!run_ffmpeg({"-f", "concat", "-i", "list.txt", "-c", "copy", "hour.mp4"}, folder)) {
        fprintf(stderr, "could not make the hour-long clip\n");
        return 1;
    }
    if (!gl_test_window()) return 1;
    std::string messages;
    print_set_capture(&messages);
    Texture* texture = static_cast<Texture*>(calloc(1, sizeof(Texture)));
    texture_create(texture);
    std::string path = folder + "/hour.mp4";
    long before = resident_kib("VmRSS:");
    VideoTexture* video = video_texture_open(path.c_str(), false, texture);
    auto start = Clock::now();
    long peak = 0;
    const int stretch = 250; // pictures read in a row at each place: 10 s at 25 a second
    for (int minute : {0, 15, 30, 45, 59}) {
        int64_t first = int64_t(minute) * 60 * 25;
        for (int64_t picture = first; picture < first + stretch; picture++)
            video_texture_frame(video, double(picture) / 25.0, true);
        long now = resident_kib("VmRSS:");
        peak = std::max(peak, now - before);
        printf("  at %2d min (picture %lld shown): resident %ld KiB (%+ld KiB)\n", minute,
               (long long)video_texture_shown(video), now, now - before);
        fflush(stdout);
    }
    long after = resident_kib("VmRSS:");
    printf("5 x %d pictures through an hour-long 1080p clip in %.1f s: resident memory %ld KiB "
           "before, %+ld KiB at the end, %+ld KiB at most\n",
           stretch, seconds_since(start), before, after - before, std::max(peak, after - before));
    video_texture_release(video);
    texture_release(texture);
    print_set_capture(nullptr);
    if (!messages.empty()) printf("messages: %s", messages.c_str());
    return 0;
}

int main(int argc, char** argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 3;
    if (runs < 1) runs = 1;
    TempDir media;
    if (!run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=10", "-c:v", "libx264",
                     "-preset", "veryfast", "-pix_fmt", "yuv420p", "clip.mp4"},
                    media.path()) ||
        !run_ffmpeg({"-i", "clip.mp4", "-frames:v", "1", "still.png"}, media.path())) {
        fprintf(stderr, "could not make the media\n");
        return 1;
    }
    // 0: PNG shown, 1: clip shown, 2: PNG sampled unseen, 3: clip sampled unseen.
    BenchProgram programs[4];
    for (int i = 0; i < 4; i++) {
        if (!start_program(&programs[i], media.path(), i % 2 ? "clip.mp4" : "still.png", i >= 2)) {
            fprintf(stderr, "could not start the program\n");
            return 1;
        }
    }
    std::vector<double> times[4], rates[2];
    for (int run = 0; run < runs; run++) {
        double seconds[4] = {-1, -1, -1, -1}, rate[2] = {-1, -1};
        for (int step = 0; step < 4; step++) {
            // Alternating which of each pair goes first.
            int which = step ^ (run % 2);
            seconds[which] = time_capture(&programs[which]);
            if (which < 2) rate[which] = live_rate(&programs[which], 4.0);
        }
        for (int i = 0; i < 4; i++) {
            if (seconds[i] <= 0) {
                fprintf(stderr, "a capture failed in run %d\n", run + 1);
                return 1;
            }
            times[i].push_back(seconds[i]);
        }
        for (int i = 0; i < 2; i++)
            rates[i].push_back(rate[i]);
        printf("run %d: capture png %.2f s, clip %.2f s (unseen: png %.2f s, clip %.2f s); live "
               "png %.1f fps, clip %.1f fps\n",
               run + 1, seconds[0], seconds[1], seconds[2], seconds[3], rate[0], rate[1]);
        fflush(stdout);
    }
    for (BenchProgram& program : programs)
        program.process->terminate();
    double png_time = median(times[0]), clip_time = median(times[1]);
    double png_unseen = median(times[2]), clip_unseen = median(times[3]);
    double png_rate = median(rates[0]), clip_rate = median(rates[1]);
    printf("median of %d runs at 1920 x 1080: a %d-frame capture takes %.2f s with the PNG, "
           "%.2f s with the clip (%+.1f%%); sampled unseen %.2f s and %.2f s (%+.1f%%); live "
           "%.1f fps with the PNG, %.1f fps with the clip (%+.1f%%); target within 15%%\n",
           runs, bench_frames, png_time, clip_time, (clip_time / png_time - 1.0) * 100.0,
           png_unseen, clip_unseen, (clip_unseen / png_unseen - 1.0) * 100.0, png_rate, clip_rate,
           (clip_rate / png_rate - 1.0) * 100.0);
    fflush(stdout);
    return getenv("SKIP_MEMORY") ? 0 : bench_memory(media.path());
}
