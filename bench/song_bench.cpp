// What a song file as AudioBlock's source costs.
//
// Capture: the real binary draws an audio-reactive pass at 800 x 600 and captures 300 frames into
// video.mp4, once with the loopback as its source (a private PulseAudio server's sink, so that
// the loopback really captures) and once with a song file (whose spectrum is computed per frame
// and whose span is encoded as the soundtrack), timed from the capture command to
// "Done capturing!.". The two alternate within one run; medians are reported, and the song's
// extra time as a share of the loopback's.
//
// Memory: the song source of the library, over ffmpeg, brought through a one-hour file chunk by
// chunk as a capture does; the resident memory of this process before, and its growth at the
// end and at its highest (read from /proc), show that nothing grows with the song's length.
//
// Usage: song_bench [runs]: 5 runs by default. Needs a display (run under xvfb-run), ffmpeg, and
// pulseaudio for the loopback side.
#include "base/print.h"
#include "bench_program.h"
#include "frame/song_source.h"
#include "support/process.h"
#include "support/pulse_server.h"
#include "support/session.h"
#include "support/song_scripted.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

static const int bench_frames = 300;

static const char spectrum_body[] = "float x = spectrum[int(uv.x * 63.0)].x;\n"
                                    "gl_FragColor = vec4(vec3(step(uv.y, x * 0.5)), 1.0);";

static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Starts the binary with the spectrum pass; `audio` is the `audio` command's argument.
static bool start_program(BenchProgram* program, const std::string& audio,
                          const std::vector<float>& song) {
    program->dir.write(
        "spectrum.glsl",
        test_shader("layout(std140) uniform AudioBlock { vec4 spectrum[64]; };\n", spectrum_body));
    song_write_wav(program->dir.file("song.wav").c_str(), song, 48000, 2);
    program->process = std::make_unique<ChildProcess>(GLIMMERBOX_BINARY, std::vector<std::string>{},
                                                      program->dir.path());
    return program->process->started() && program->process->wait_for(glimmerbox_banner) &&
           bench_command(program, "audio " + audio, "Audio source is") &&
           bench_command(program, "shader 0 spectrum.glsl", "Pass 0 is using shader") &&
           bench_command(program, "windowWidth 800", "Window width") &&
           bench_command(program, "windowHeight 600", "Window height");
}

static double time_capture(BenchProgram* program) {
    auto start = Clock::now();
    program->process->send("capture " + std::to_string(bench_frames));
    if (!program->process->wait_for("Done capturing!.\n", 600000)) return -1.0;
    return seconds_since(start);
}

static int bench_memory() {
    TempDir dir;
    // An hour of a slowly gliding tone, made by ffmpeg itself (a WAV of an hour would be 1.4 GB).
    std::string path = dir.file("hour.flac");
    ChildProcess make("/usr/bin/ffmpeg",
                      {"-v", "error", "-f", "lavfi", "-i",
                       "aevalsrc=0.3*sin(2*PI*(300+100*sin(t/7))*t):s=48000:d=3600", "-ac", "2",
                       "-c:a", "flac", path},
                      "/");
    make.close_input();
    if (make.wait_exit(1200000) != 0) {
        fprintf(stderr, "could not make the hour-long song\n");
        return 1;
    }
    std::string messages;
    print_set_capture(&messages);
    static SongSource source{};
    long before = resident_kib("VmRSS:");
    if (!song_source_use(&source, path.c_str())) {
        fprintf(stderr, "%s", messages.c_str());
        return 1;
    }
    auto start = Clock::now();
    long peak_growth = 0;
    const int64_t total = int64_t(48000) * 3600;
    for (int64_t position = 0; position <= total; position += SONG_CHUNK_FRAMES) {
        song_source_reach(&source, position, SONG_STALL_MS);
        if (position % (int64_t(48000) * 600) == 0) {
            long now = resident_kib("VmRSS:");
            peak_growth = std::max(peak_growth, now - before);
            printf("  at %3lld min: resident %ld KiB (%+ld KiB)\n",
                   (long long)(position / 48000 / 60), now, now - before);
            fflush(stdout);
        }
    }
    long after = resident_kib("VmRSS:");
    peak_growth = std::max(peak_growth, after - before);
    printf("one hour through the song source in %.1f s: resident memory %ld KiB before, %+ld KiB "
           "at the end, %+ld KiB at most (limit 32768 KiB)\n",
           seconds_since(start), before, after - before, peak_growth);
    song_source_release(&source);
    print_set_capture(nullptr);
    return 0;
}

int main(int argc, char** argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    if (runs < 1) runs = 1;

    PulseServer server;
    if (!server.started()) {
        fprintf(stderr, "no private audio server: %s\n", server.failure().c_str());
        return 1;
    }
    setenv("PULSE_SERVER", server.server().c_str(), 1);
    // Music for both: into the sink for the loopback, in a file for the song.
    std::vector<float> song =
        song_render({{0.0, 3.0, 250.0}, {3.0, 3.0, 600.0}, {6.0, 3.0, 1000.0}}, 10.0, 48000);
    server.play_tone(440.0, 600.0, 0.5);
    BenchProgram loopback, file;
    if (!start_program(&loopback, "loopback", song) || !start_program(&file, "song.wav", song)) {
        fprintf(stderr, "could not start the program\n");
        return 1;
    }
    std::vector<double> times[2];
    const char* names[2] = {"loopback", "song"};
    for (int run = 0; run < runs; run++) {
        double seconds[2] = {-1, -1};
        for (int step = 0; step < 2; step++) {
            int which = (step + run) % 2;
            seconds[which] = time_capture(which == 0 ? &loopback : &file);
        }
        if (seconds[0] <= 0 || seconds[1] <= 0) {
            fprintf(stderr, "a capture failed in run %d\n", run + 1);
            return 1;
        }
        times[0].push_back(seconds[0]);
        times[1].push_back(seconds[1]);
        printf("run %d: loopback %.2f s, song %.2f s\n", run + 1, seconds[0], seconds[1]);
        fflush(stdout);
    }
    loopback.process->terminate();
    file.process->terminate();
    server.stop_tone();
    double base = median(times[0]), with_song = median(times[1]);
    printf("median of %d runs of a %d-frame 800 x 600 capture: %s %.2f s, %s %.2f s: the song "
           "costs %+.1f%% (limit +5%%)\n",
           runs, bench_frames, names[0], base, names[1], with_song,
           (with_song / base - 1.0) * 100.0);
    fflush(stdout);
    return getenv("SKIP_MEMORY") ? 0 : bench_memory();
}
