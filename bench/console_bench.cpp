// Console responsiveness of the whole program, through a pipe as a script drives it:
// - lines per second: 200 query lines piped at once, timed from the first line sent to the
//   answer of the last (one line runs per main-loop turn, so at most the frame rate);
// - start to the first still: from starting the binary with a one-pass shader and `capture`
//   piped in at once to "Saved frame image".
// Runs alternate between this build and another one given (an older build, say), so a machine
// busy with other work weighs on both alike; medians are reported.
//
// Usage: console_bench [runs [other binary]]: 5 runs by default. Needs a display (run under
// xvfb-run).
#include "bench_program.h"
#include "support/process.h"
#include "support/session.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

static const int bench_lines = 200;

static double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds from the first of `bench_lines` piped lines to the answer of the last; < 0 on failure.
static double bench_lines_run(const std::string& binary) {
    TempDir dir;
    ChildProcess process(binary, {}, dir.path());
    if (!process.wait_for(glimmerbox_banner, 20000)) return -1.0;
    std::string script;
    for (int i = 0; i < bench_lines; i++)
        script += "delay " + std::to_string(i) + "\n";
    Clock::time_point start = Clock::now();
    process.send_raw(script);
    std::string last = "Frame delay is set to " + std::to_string(bench_lines - 1) + ".\n";
    if (!process.wait_for(last, 60000)) return -1.0;
    double seconds = seconds_since(start);
    process.terminate();
    return seconds;
}

// Seconds from starting the binary to the still of its first frame; < 0 on failure.
static double bench_first_still(const std::string& binary) {
    TempDir dir;
    dir.write("still.glsl", test_shader("", "gl_FragColor = vec4(uv, 0.5, 1.0);"));
    Clock::time_point start = Clock::now();
    ChildProcess process(binary, {}, dir.path());
    process.send_raw("shader 0 still.glsl\ncapture\n");
    if (!process.wait_for("Saved frame image as 'capture0.png'.\n", 20000)) return -1.0;
    double seconds = seconds_since(start);
    process.terminate();
    return seconds;
}

int main(int argc, char** argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    std::vector<std::string> binaries = {GLIMMERBOX_BINARY};
    if (argc > 2) binaries.push_back(argv[2]);
    std::vector<std::vector<double>> lines(binaries.size()), stills(binaries.size());
    for (int run = 0; run < runs; run++) {
        for (size_t b = 0; b < binaries.size(); b++) {
            double line_seconds = bench_lines_run(binaries[b]);
            double still_seconds = bench_first_still(binaries[b]);
            if (line_seconds < 0 || still_seconds < 0) {
                fprintf(stderr, "run %d of %s failed\n", run, binaries[b].c_str());
                return 1;
            }
            lines[b].push_back(line_seconds);
            stills[b].push_back(still_seconds);
        }
    }
    for (size_t b = 0; b < binaries.size(); b++) {
        double line_seconds = median(lines[b]);
        printf("%s\n  console lines per second through a pipe: %.1f (%d lines in %.3f s)\n"
               "  start to the first still: %.3f s\n",
               binaries[b].c_str(), bench_lines / line_seconds, bench_lines, line_seconds,
               median(stills[b]));
    }
    return 0;
}
