// A running Glimmerbox in a temporary working folder, for the end-to-end tests.
#pragma once

#include "support/process.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

extern const char glimmerbox_banner[];

struct Rgba {
    int r, g, b, a;
};

class Session {
  public:
    // Makes the folder; `files` are written into it before anything starts.
    Session();

    // Starts the binary (or `program`, e.g. a shell that starts it) in the folder with the
    // arguments and waits for the banner (when `expect_banner`). Returns whether it started and
    // printed it.
    bool start(const std::vector<std::string>& arguments = {}, bool expect_banner = true,
               const std::string& path_override = "", const std::string& program = "");
    // Every wait below gives up at once (after a short look at what is already arriving) once an
    // earlier wait of the session has failed: the test has failed by then, and waiting out the
    // full time-out of each later command would only make it slow to report.

    // Sends a command line and waits for `expected` to be printed after what was read so far.
    bool command(const std::string& line, const std::string& expected, int timeout_ms = 20000);
    // Sends a command line and returns everything it printed: a query sent after it marks the
    // end (commands run in order). Empty when the command printed nothing.
    std::string output_of(const std::string& line);
    // Sends a command line without waiting.
    void send(const std::string& line) { process_->send(line); }
    bool wait_for(const std::string& text, int timeout_ms = 20000);
    // Captures a still image and returns its pixels (bottom row first, RGBA), with the size.
    bool capture_still(std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height);
    // The pixel at (x, y) counted from the bottom left of the last capture.
    Rgba pixel(int x, int y) const;
    // Ends the program with SIGTERM; returns its exit status.
    int stop() { return process_->terminate(); }

    // Runs this binary instead of the build's own (an installed copy), from the next start.
    void use_binary(const std::string& path) { binary_ = path; }

    ChildProcess& process() { return *process_; }
    TempDir& dir() { return dir_; }
    std::string output() const { return process_ ? process_->output() : ""; }

  private:
    TempDir dir_;
    std::string binary_ = GLIMMERBOX_BINARY;
    bool failed_wait_ = false; // a wait ran out of time or the program's output ended
    std::unique_ptr<ChildProcess> process_;
    std::vector<uint8_t> last_pixels_;
    uint32_t last_width_ = 0;
    uint32_t last_height_ = 0;
};

// The shader text with the frame block declared, the usual quad vertex function and `frag_body`
// as the body of frag(); `declarations` go before vert().
std::string test_shader(const std::string& declarations, const std::string& frag_body);
