// The program as a person at a terminal sees it (through a pseudo terminal), and command lines
// that run a job and end: --script, --pass, a shader file as the first argument, --fresh, quit,
// and the frame rate in the window title.
#include "support/process.h"
#include "support/session.h"
#include "support/temp_dir.h"
#include "support/x_window.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

const std::string red_shader = test_shader("", "gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);");
// Reads pass 0's output and adds blue: both passes drawn give magenta.
const std::string add_blue_shader =
    test_shader("uniform sampler2D Buffer0;",
                "gl_FragColor = texture(Buffer0, uv) + vec4(0.0, 0.0, 1.0, 0.0);");
// Reads a texture and a block that nothing binds until options do.
const std::string unbound_shader =
    test_shader("uniform sampler2D checker;\nlayout(std140) uniform Params { vec4 tint; };",
                "gl_FragColor = texture(checker, uv) * tint;");

// Glimmerbox on a pseudo terminal in `dir`, its history kept under dir/data.
std::unique_ptr<ChildProcess> start_on_terminal(const TempDir& dir,
                                                const std::vector<std::string>& arguments = {}) {
    auto process = std::make_unique<ChildProcess>(
        GLIMMERBOX_BINARY, arguments, dir.path(), "",
        std::vector<std::string>{"XDG_DATA_HOME=" + dir.file("data"), "TERM=xterm"}, true);
    return process;
}

// A folder with an `ffmpeg` stand-in running `script`, as a search path with it first.
std::string encoder_stand_in(const TempDir& dir, const std::string& script) {
    mkdir(dir.file("bin").c_str(), 0755);
    std::string path = dir.write("bin/ffmpeg", "#!/bin/sh\n" + script + "\n");
    chmod(path.c_str(), 0755);
    return dir.file("bin") + ":/usr/bin:/bin";
}

} // namespace

// What a terminal shows that a pipe does not (the pipe's bytes are tests/fixtures/console): the
// compiled pass, the inputs nothing binds, the capture's updating line ended by the specified
// one; line editing; and at the next start what was restored, with the history of the first run
// a key press away.
TEST(Terminal, PeopleLinesEditingAndHistoryAcrossTwoRuns) {
    TempDir dir;
    dir.write("unbound.glsl", unbound_shader);
    {
        auto first = start_on_terminal(dir);
        ASSERT_TRUE(first->started());
        ASSERT_TRUE(first->wait_for("Type help for more information.\r\n"));
        EXPECT_EQ(first->output().find("Restored from"), std::string::npos) << "nothing to restore";
        first->send_raw("shader 0 unbound.glsl\r");
        EXPECT_TRUE(first->wait_for("Pass 0 compiled 'unbound.glsl' in "));
        EXPECT_TRUE(first->wait_for(
            "Pass 0 reads sampler 'checker', which nothing binds; bind a PNG with 'options 0 "
            "{checker:\"file.png\"}'.\r\n"));
        EXPECT_TRUE(first->wait_for("Pass 0 reads uniform block 'Params', which nothing binds; "
                                    "bind numbers with 'options 0 {Params:[1.0,...]}'.\r\n"));
        EXPECT_TRUE(first->wait_for("Pass 0 is using shader 'unbound.glsl'.\r\n"));
        // Typed with a mistake, mended with Backspace and Ctrl+A (to the line's start).
        first->send_raw("rate 27\x7f"
                        "5\x01"
                        "frame\r");
        EXPECT_TRUE(first->wait_for("Framerate is set to 25, time offset is "));

        first->send_raw("capture 120\r");
        EXPECT_TRUE(first->wait_for("Capturing 120 frames of video(mp4) at 25 frames per second"));
        EXPECT_TRUE(first->wait_for("\rCapturing 'video.mp4': "));
        EXPECT_TRUE(first->wait_for("Done capturing!.\r\n", 60000));
        // The progress line updated in place (carriage returns, no line feeds), and the done line
        // starts on a line of its own: the status was blanked first.
        const std::string& out = first->output();
        size_t done = out.rfind("Done capturing!.");
        size_t status = out.find("\rCapturing 'video.mp4': ");
        ASSERT_NE(status, std::string::npos);
        EXPECT_EQ(out.substr(status, done - status).find('\n'), std::string::npos);
        EXPECT_EQ(out[done - 1], '\r') << "the status line is cleared to its start";
        first->send_raw("quit\r");
        EXPECT_TRUE(first->wait_for("Quitting.\r\n"));
        EXPECT_EQ(first->wait_exit(), 0);
    }
    // libedit keeps the lines with their blanks escaped.
    std::string history = dir.read("data/glimmerbox/history");
    EXPECT_NE(history.find("framerate"), std::string::npos) << history;

    auto second = start_on_terminal(dir);
    ASSERT_TRUE(second->started());
    EXPECT_TRUE(second->wait_for("Restored from 'lastsettings': window 800 x 600, 25 fps, delay 0, "
                                 "pass 0 'unbound.glsl' (--fresh starts without it).\r\n"));
    ASSERT_TRUE(second->wait_for("Type help for more information.\r\n"));
    // Up goes back through the last run's lines: quit, capture 120, framerate 25.
    second->send_raw("\x1b[A\x1b[A\x1b[A\r");
    EXPECT_TRUE(second->wait_for("Framerate is set to 25, time offset is "));
    EXPECT_EQ(second->terminate(), 0);
}

// At start every pass is built before anything is said about what nothing binds, so a
// "Buffer<i>" of a pass that is not there is named too, and one of a pass that is there is not.
TEST(Terminal, StartNamesABufferOfAPassThatIsNotThere) {
    TempDir dir;
    dir.write("reads.glsl",
              test_shader("uniform sampler2D Buffer1;\nuniform sampler2D Buffer3;",
                          "gl_FragColor = texture(Buffer1, uv) + texture(Buffer3, uv);"));
    dir.write("red.glsl", red_shader);
    auto process = start_on_terminal(dir, {"--fresh", "--pass", "reads.glsl", "--pass", "red.glsl"});
    ASSERT_TRUE(process->started());
    EXPECT_TRUE(process->wait_for("Pass 0 reads sampler 'Buffer3', which nothing binds; there is "
                                  "no pass 3.\r\n"));
    process->send_raw("info\r");
    EXPECT_TRUE(process->wait_for("Pass 1: 'red.glsl', drawing.\r\n"));
    EXPECT_EQ(process->output().find("sampler 'Buffer1'"), std::string::npos) << process->output();
    EXPECT_EQ(process->terminate(), 0);
}

// A script runs in order and the program ends by itself once its last command and the capture it
// started are done; the exit status says whether everything succeeded.
TEST(Script, RunsInOrderWaitsForItsCaptureAndTellsSuccessByExitStatus) {
    const struct {
        const char* what;
        std::string script;
        std::string encoder; // an ffmpeg stand-in's script; empty: the real one
        int status;
        const char* last; // the last line printed
    } cases[] = {
        {"good", "shader 0 red.glsl\nframerate 30\n\ncapture 8\n", "", 0, "Done capturing!.\n"},
        {"missing shader", "shader 0 none.glsl\ncapture\n", "", 1,
         "Saved frame image as 'capture0.png'.\n"},
        {"unknown command", "shader 0 red.glsl\nxyzzy\n", "", 1,
         "Unknown command, try 'help' for a list of commands.\n"},
        {"failed capture", "shader 0 red.glsl\ncapture 8\n", "cat > /dev/null; exit 1", 1,
         "Capture of 'video.mp4' failed: ffmpeg exited with status 1 after 8 of 8 frames.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("red.glsl", red_shader);
        dir.write("job.txt", c.script);
        std::string path = c.encoder.empty() ? "" : encoder_stand_in(dir, c.encoder);
        ChildProcess run(GLIMMERBOX_BINARY, {"--script", "job.txt"}, dir.path(), path);
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait_exit(60000), c.status) << run.output();
        const std::string& out = run.output();
        ASSERT_GE(out.size(), strlen(c.last));
        EXPECT_EQ(out.substr(out.size() - strlen(c.last)), c.last) << out;
        if (std::string(c.what) == "good") {
            // In order: the shader, then the frame rate, then the capture and its end.
            size_t shader = out.find("Pass 0 is using shader 'red.glsl'.\n");
            size_t rate = out.find("Framerate is set to 30");
            size_t capture = out.find("Capturing 8 frames of video(mp4) at 30 frames per second");
            EXPECT_LT(shader, rate);
            EXPECT_LT(rate, capture);
            EXPECT_NE(capture, std::string::npos);
            EXPECT_GT(read_file_bytes(dir.file("video.mp4")).size(), 0u);
        }
    }
}

TEST(Script, AScriptThatCannotBeReadEndsAtOnce) {
    TempDir dir;
    ChildProcess run(GLIMMERBOX_BINARY, {"--script", "absent.txt"}, dir.path());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.wait_exit(), 1);
    EXPECT_EQ(run.output(), "Could not read script 'absent.txt'.\n");
}

// --pass with two files draws both passes from the start, without a render command; a shader
// file alone on the command line is pass 0. Options stored for earlier passes are not carried
// over to files they were not set for.
TEST(CommandLinePasses, DrawAtOnceWithoutACommand) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        Rgba expected;
    } cases[] = {
        {"two --pass", {"--pass", "red.glsl", "--pass", "blue.glsl"}, {255, 0, 255, 255}},
        {"a shader file alone", {"red.glsl"}, {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.dir().write("red.glsl", red_shader);
        s.dir().write("blue.glsl", add_blue_shader);
        ASSERT_TRUE(s.start(c.arguments));
        EXPECT_TRUE(s.command("render", "Rendering: On, Frame: "));
        ASSERT_TRUE(s.capture_still(nullptr, nullptr, nullptr));
        Rgba p = s.pixel(10, 10);
        EXPECT_EQ(p.r, c.expected.r);
        EXPECT_EQ(p.g, c.expected.g);
        EXPECT_EQ(p.b, c.expected.b);
        EXPECT_EQ(s.stop(), 0);
    }
}

// --fresh neither reads nor deletes "lastsettings"; the file changes only when a command changes
// the set-up.
TEST(CommandLinePasses, FreshStartsFromTheDefaultsAndKeepsTheFile) {
    Session first;
    ASSERT_TRUE(first.start());
    EXPECT_TRUE(first.command("windowWidth 320", "Window width is 320.\n"));
    EXPECT_EQ(first.stop(), 0);
    std::string stored = first.dir().read("lastsettings");
    ASSERT_FALSE(stored.empty());

    Session fresh;
    fresh.dir().write("lastsettings", stored);
    ASSERT_TRUE(fresh.start({"--fresh"}));
    EXPECT_TRUE(fresh.command("windowWidth", "Window width is 800.\n"));
    EXPECT_TRUE(fresh.command("info", "Passes: none.\n"));
    EXPECT_EQ(fresh.dir().read("lastsettings"), stored) << "queries leave the file alone";
    EXPECT_TRUE(fresh.command("framerate 20", "Framerate is set to 20"));
    EXPECT_EQ(fresh.stop(), 0);
    std::string saved = fresh.dir().read("lastsettings");
    EXPECT_NE(saved, stored);
    EXPECT_EQ(saved.substr(0, 4), std::string("\x20\x03\0\0", 4)) << "the default width, 800";
}

// quit during a video capture finishes the file first and exits 0; info answers on a pipe too.
TEST(Quit, FinishesARunningCaptureAndExitsZero) {
    Session s;
    s.dir().write("red.glsl", red_shader);
    ASSERT_TRUE(s.start({"--pass", "red.glsl"}));
    EXPECT_TRUE(s.command("info", "Pass 0: 'red.glsl', drawing.\n"));
    EXPECT_TRUE(s.wait_for("Audio: loopback.\nCapture: none.\n"));
    s.send("capture 100000");
    EXPECT_TRUE(s.wait_for("Capturing 100000 frames of video(mp4)"));
    EXPECT_TRUE(s.command("info", "Capture: "));
    EXPECT_TRUE(s.command("quit", "Quitting.\n"));
    EXPECT_TRUE(s.wait_for("Finishing 'video.mp4' with "));
    EXPECT_EQ(s.process().wait_exit(30000), 0);
    EXPECT_EQ(s.output().find("\r"), std::string::npos) << "no status line on a pipe";
    EXPECT_GT(read_file_bytes(s.dir().file("video.mp4")).size(), 0u);
}

// info gives the first line of the compiler's message of a pass that failed to build, naming
// the user's file: for a pass that draws nothing and for one keeping its last good program.
TEST(Info, SaysWhyAPassFailedToBuild) {
    Session s;
    const std::string broken = test_shader("", "gl_FragColor = vec4(1.0) +;");
    s.dir().write("broken.glsl", broken);
    s.dir().write("red.glsl", red_shader);
    ASSERT_TRUE(s.start({"--fresh"}));
    ASSERT_TRUE(s.command("shader 0 broken.glsl", "Pass 0 is using shader 'broken.glsl'.\n"));
    std::string said = s.output_of("info");
    EXPECT_NE(said.find("Pass 0: 'broken.glsl', not compiled.\n  Its last build failed: "
                        "broken.glsl:"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("error"), std::string::npos) << said;
    // Built, then broken on disk: the last good program draws on, and info says why.
    ASSERT_TRUE(s.command("shader 1 red.glsl", "Pass 1 is using shader 'red.glsl'.\n"));
    said = s.output_of("info");
    EXPECT_NE(said.find("Pass 1: 'red.glsl', drawing.\n"), std::string::npos) << said;
    // A hint names the pass it is for.
    s.dir().write("sampler.glsl", test_shader("uniform sampler2D checker;",
                                              "gl_FragColor = texture(checker, uv);"));
    ASSERT_TRUE(s.command("shader 2 sampler.glsl", "Pass 2 is using shader 'sampler.glsl'.\n"));
    said = s.output_of("info");
    EXPECT_NE(said.find("checker <- nothing; bind a PNG with 'options 2 {checker:\"file.png\"}'"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("failed: red.glsl"), std::string::npos) << said;
    s.dir().write("red.glsl", broken);
    EXPECT_TRUE(s.wait_for("Pass 1 keeps its last good shader.\n"));
    said = s.output_of("info");
    EXPECT_NE(said.find("Pass 1: 'red.glsl', keeping its last good program.\n  Its last build "
                        "failed: red.glsl:"),
              std::string::npos)
        << said;
    EXPECT_EQ(s.stop(), 0);
}

// The window title shows the frame rate reached and the time a frame takes while frames are
// drawn, read from the window system as a person sees it.
TEST(WindowTitle, ShowsFramesPerSecondWhileRendering) {
    Session s;
    s.dir().write("red.glsl", red_shader);
    ASSERT_TRUE(s.start({"--pass", "red.glsl"}));
    EXPECT_TRUE(s.command("framerate 20", "Framerate is set to 20"));
    // Past the measuring window that still held frames at the old rate.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    static const std::regex rate("Glimmerbox - ([0-9]+) fps, ([0-9]+\\.[0-9]) ms");
    std::smatch match;
    std::string title;
    for (int look = 0; look < 50; look++) {
        title = x_window_title("Glimmerbox");
        if (std::regex_match(title, match, rate)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(std::regex_match(title, match, rate)) << title;
    int fps = std::stoi(match[1]);
    // Near the rate asked for: a busy machine delays a turn now and then, and the pacing's
    // catch-up draws the late frames at once, so a half-second window can hold a few more.
    EXPECT_GE(fps, 10) << title;
    EXPECT_LE(fps, 30) << title;
    EXPECT_NEAR(std::stod(match[2]), 1000.0 / fps, 1000.0 / fps * 0.1) << title;
    // Rendering off: no rate, the plain title.
    EXPECT_TRUE(s.command("render pause", "Rendering: Off"));
    for (int look = 0; look < 30 && title != "Glimmerbox"; look++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        title = x_window_title("Glimmerbox");
    }
    EXPECT_EQ(title, "Glimmerbox");
    EXPECT_EQ(s.stop(), 0);
}
