// Video capture throughput of the whole program: the real binary renders a plasma shader, reads
// each frame back and pipes it to ffmpeg for a 300-frame 800 x 600 mp4, timed from the capture
// command to "Done capturing!.". Against it, ffmpeg alone encodes the very same frames from a
// file with the same arguments. The ratio of the two times is how close capturing comes to the
// encoder's own speed (1.0: as fast as the encoder alone).
//
// The frames for the reference are recorded once by the binary itself, through an `ffmpeg`
// stand-in that stores what it is piped. The two measurements alternate within one run, so a
// machine that is busy with other work weighs on both alike; medians are reported.
//
// Usage: capture_bench [--flat] [--size WxH] [--frames N] [runs [other binary]]: 5 runs by
// default; --size measures another picture size (1920x1080: the figure for full HD video) with as
// many frames as make the same bytes as 300 at 800 x 600, at least 60, or N frames with --frames.
// Another build of
// glimmerbox given (an older one, say) is measured in the same runs, interleaved with the others.
// --flat draws a moving gradient instead of the plasma: it costs next to nothing to shade, so on a
// machine without a graphics processor it shows what reading back and piping cost apart from
// drawing. Needs a display (run under xvfb-run) and ffmpeg.
#include "bench_program.h"
#include "support/process.h"
#include "support/session.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static int bench_frames = 300;
static int bench_width = 800, bench_height = 600;
static const int bench_rate = 50;

static const char plasma_body[] =
    "float t = float(frame) / float(framerate);\n"
    "vec2 p = uv * 8.0;\n"
    "float v = sin(p.x + t) + sin(0.5 * (p.y + t)) + sin(0.5 * (p.x + p.y + t));\n"
    "vec2 c = p + vec2(2.0 * sin(t / 3.0), 2.0 * cos(t / 2.0));\n"
    "v += sin(sqrt(c.x * c.x + c.y * c.y + 1.0) + t);\n"
    "gl_FragColor = vec4(0.5 + 0.5 * sin(3.1416 * v), 0.5 + 0.5 * sin(3.1416 * v + 2.094),\n"
    "                    0.5 + 0.5 * sin(3.1416 * v + 4.189), 1.0);";

static const char flat_body[] =
    "float t = float(frame) / float(framerate);\n"
    "gl_FragColor = vec4(fract(uv.x + 0.25 * t), uv.y, fract(uv.x + uv.y - 0.5 * t), 1.0);";

static const char* bench_body = plasma_body;

// Starts `binary` with the plasma pass at the bench's size and rate.
static bool start_plasma(BenchProgram* program, const std::string& binary,
                         const std::string& path_override = "") {
    program->dir.write("plasma.glsl", test_shader("", bench_body));
    program->process = std::make_unique<ChildProcess>(binary, std::vector<std::string>{},
                                                      program->dir.path(), path_override);
    return program->process->started() && program->process->wait_for(glimmerbox_banner) &&
           bench_command(program, "shader 0 plasma.glsl", "Pass 0 is using shader") &&
           bench_command(program, "windowWidth " + std::to_string(bench_width), "Window width") &&
           bench_command(program, "windowHeight " + std::to_string(bench_height),
                         "Window height") &&
           bench_command(program, "framerate " + std::to_string(bench_rate), "Framerate is set");
}

// Records the frames the binary pipes for the capture into `raw_path`, through a stand-in.
static bool record_frames(const std::string& raw_path) {
    BenchProgram program;
    std::string bin = program.dir.file("bin");
    mkdir(bin.c_str(), 0755);
    std::string stand_in =
        program.dir.write("bin/ffmpeg", "#!/bin/sh\nexec cat > '" + raw_path + "'\n");
    chmod(stand_in.c_str(), 0755);
    if (!start_plasma(&program, GLIMMERBOX_BINARY, bin + ":/usr/bin:/bin")) return false;
    program.process->send("capture " + std::to_string(bench_frames));
    bool done = program.process->wait_for("Done capturing!.\n", 600000);
    program.process->terminate();
    struct stat info;
    return done && stat(raw_path.c_str(), &info) == 0 &&
           info.st_size == off_t(bench_frames) * bench_width * bench_height * 4;
}

// The whole program: from the capture command to the encoder's end. Negative on failure.
static double time_program(BenchProgram* program) {
    auto start = Clock::now();
    program->process->send("capture " + std::to_string(bench_frames));
    if (!program->process->wait_for("Done capturing!.\n", 600000)) return -1.0;
    return seconds_since(start);
}

// ffmpeg alone on the recorded frames, with the capture's arguments but a file for its input.
static double time_ffmpeg(const std::string& raw_path, const std::string& folder) {
    std::vector<std::string> arguments = {
        "-loglevel", "quiet",
        "-nostdin",  "-y",
        "-pix_fmt",  "rgba",
        "-s",        std::to_string(bench_width) + "x" + std::to_string(bench_height),
        "-r",        std::to_string(bench_rate),
        "-f",        "rawvideo",
        "-i",        raw_path,
        "-vcodec",   "libx264",
        "-pix_fmt",  "yuv420p",
        "-frames:v", std::to_string(bench_frames),
        "-vf",       "vflip",
        "video.mp4"};
    auto start = Clock::now();
    ChildProcess ffmpeg("/usr/bin/ffmpeg", arguments, folder);
    if (!ffmpeg.started()) return -1.0;
    ffmpeg.close_input();
    if (ffmpeg.wait_exit(600000) != 0) return -1.0;
    return seconds_since(start);
}

static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--flat") {
        bench_body = flat_body;
        argc--;
        argv++;
    }
    if (argc > 2 && std::string(argv[1]) == "--size" &&
        sscanf(argv[2], "%dx%d", &bench_width, &bench_height) == 2 && bench_width > 0 &&
        bench_height > 0) {
        bench_frames = std::max(60, int(300LL * 800 * 600 / (int64_t(bench_width) * bench_height)));
        argc -= 2;
        argv += 2;
    }
    if (argc > 2 && std::string(argv[1]) == "--frames" && atoi(argv[2]) > 0) {
        bench_frames = atoi(argv[2]);
        argc -= 2;
        argv += 2;
    }
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    if (runs < 1) runs = 1;
    std::string other_binary = argc > 2 ? argv[2] : "";
    TempDir work;
    // The frames stay in memory when a memory file system is there, so that the reference reads
    // them as fast as a pipe would deliver them.
    std::string raw_path = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : work.path()) +
                           "/glimmerbox-capture-bench-" + std::to_string(getpid()) + ".rgba";
    if (!record_frames(raw_path)) {
        fprintf(stderr, "could not record the frames\n");
        unlink(raw_path.c_str());
        return 1;
    }
    BenchProgram program, other;
    if (!start_plasma(&program, GLIMMERBOX_BINARY) ||
        (!other_binary.empty() && !start_plasma(&other, other_binary))) {
        fprintf(stderr, "could not start the program\n");
        unlink(raw_path.c_str());
        return 1;
    }
    int steps = other_binary.empty() ? 2 : 3;
    std::vector<double> times[3], ratios[3];
    const char* names[3] = {"ffmpeg alone", "program", "other"};
    for (int run = 0; run < runs; run++) {
        double seconds[3] = {-1, -1, -1};
        // Rotate which goes first, so none always meets a warm or a busy machine.
        for (int step = 0; step < steps; step++) {
            int which = (step + run) % steps;
            seconds[which] = which == 0   ? time_ffmpeg(raw_path, work.path())
                             : which == 1 ? time_program(&program)
                                          : time_program(&other);
        }
        printf("run %d:", run + 1);
        for (int which = 0; which < steps; which++) {
            if (seconds[which] <= 0) {
                fprintf(stderr, "\n%s failed in run %d\n", names[which], run + 1);
                runs = run;
                break;
            }
            times[which].push_back(seconds[which]);
            ratios[which].push_back(seconds[0] / seconds[which]);
            printf(" %s %.2f s (ratio %.3f)", names[which], seconds[which],
                   seconds[0] / seconds[which]);
        }
        printf("\n");
        fflush(stdout);
    }
    program.process->terminate();
    if (other.process) other.process->terminate();
    unlink(raw_path.c_str());
    if (ratios[1].empty()) return 1;
    printf("median of %zu runs:", ratios[1].size());
    for (int which = 0; which < steps; which++)
        printf(" %s %.2f s (ratio %.3f)", names[which], median(times[which]),
               median(ratios[which]));
    printf("\nratio: ffmpeg alone's time over the program's, median of the runs' ratios (%d frames "
           "at %d x %d)\n",
           bench_frames, bench_width, bench_height);
    return 0;
}
