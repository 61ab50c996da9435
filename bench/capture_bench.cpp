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
// Usage: capture_bench [runs] (default 5). Needs a display (run under xvfb-run) and ffmpeg.
#include "support/process.h"
#include "support/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static const int bench_frames = 300;
static const int bench_width = 800, bench_height = 600, bench_rate = 50;

static const char plasma_body[] =
    "float t = float(frame) / float(framerate);\n"
    "vec2 p = uv * 8.0;\n"
    "float v = sin(p.x + t) + sin(0.5 * (p.y + t)) + sin(0.5 * (p.x + p.y + t));\n"
    "vec2 c = p + vec2(2.0 * sin(t / 3.0), 2.0 * cos(t / 2.0));\n"
    "v += sin(sqrt(c.x * c.x + c.y * c.y + 1.0) + t);\n"
    "gl_FragColor = vec4(0.5 + 0.5 * sin(3.1416 * v), 0.5 + 0.5 * sin(3.1416 * v + 2.094),\n"
    "                    0.5 + 0.5 * sin(3.1416 * v + 4.189), 1.0);";

using Clock = std::chrono::steady_clock;

static double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Starts the binary in the session's folder with the plasma pass at the bench's size and rate.
static bool start_plasma(Session* s, const std::string& path_override = "") {
    s->dir().write("plasma.glsl", test_shader("", plasma_body));
    return s->start({}, true, path_override) &&
           s->command("shader 0 plasma.glsl", "Pass 0 is using shader") &&
           s->command("windowWidth " + std::to_string(bench_width), "Window width") &&
           s->command("windowHeight " + std::to_string(bench_height), "Window height") &&
           s->command("framerate " + std::to_string(bench_rate), "Framerate is set");
}

// Records the frames the binary pipes for the capture into `raw_path`, through a stand-in.
static bool record_frames(const std::string& raw_path) {
    Session s;
    std::string bin = s.dir().file("bin");
    mkdir(bin.c_str(), 0755);
    std::string stand_in =
        s.dir().write("bin/ffmpeg", "#!/bin/sh\nexec cat > '" + raw_path + "'\n");
    chmod(stand_in.c_str(), 0755);
    if (!start_plasma(&s, bin + ":/usr/bin:/bin")) return false;
    s.send("capture " + std::to_string(bench_frames));
    bool done = s.wait_for("Done capturing!.\n", 600000);
    s.stop();
    struct stat info;
    return done && stat(raw_path.c_str(), &info) == 0 &&
           info.st_size == off_t(bench_frames) * bench_width * bench_height * 4;
}

// The whole program: from the capture command to the encoder's end. Negative on failure.
static double time_program(Session* s) {
    auto start = Clock::now();
    s->send("capture " + std::to_string(bench_frames));
    if (!s->wait_for("Done capturing!.\n", 600000)) return -1.0;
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
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    if (runs < 1) runs = 1;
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
    Session program;
    if (!start_plasma(&program)) {
        fprintf(stderr, "could not start the program\n");
        unlink(raw_path.c_str());
        return 1;
    }
    std::vector<double> program_times, ffmpeg_times, ratios;
    for (int run = 0; run < runs; run++) {
        double program_seconds = -1, ffmpeg_seconds = -1;
        // Alternate which goes first, so neither always meets a warm or a busy machine.
        for (int step = 0; step < 2; step++) {
            if ((step + run) % 2 == 0)
                ffmpeg_seconds = time_ffmpeg(raw_path, work.path());
            else
                program_seconds = time_program(&program);
        }
        if (program_seconds <= 0 || ffmpeg_seconds <= 0) {
            fprintf(stderr, "run %d failed\n", run + 1);
            break;
        }
        program_times.push_back(program_seconds);
        ffmpeg_times.push_back(ffmpeg_seconds);
        ratios.push_back(ffmpeg_seconds / program_seconds);
        printf("run %d: program %.2f s (%.1f frames/s), ffmpeg alone %.2f s, ratio %.3f\n", run + 1,
               program_seconds, bench_frames / program_seconds, ffmpeg_seconds,
               ffmpeg_seconds / program_seconds);
        fflush(stdout);
    }
    program.stop();
    unlink(raw_path.c_str());
    if (ratios.empty()) return 1;
    printf("median of %zu: program %.2f s, ffmpeg alone %.2f s, ratio %.3f (median of ratios)\n",
           ratios.size(), median(program_times), median(ffmpeg_times), median(ratios));
    return 0;
}
