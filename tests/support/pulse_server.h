// A private PulseAudio daemon with one null sink, started and stopped by an audio test, and a tone
// played into that sink. The daemon lives in its own temporary folder and dies with the test
// process even if the test never stops it.
#pragma once

#include "support/temp_dir.h"

#include <string>
#include <sys/types.h>

class PulseServer {
  public:
    // Starts `pulseaudio` with a null sink named "glimmerbox_test" (float, 48000 Hz, stereo) as
    // the default sink and a native-protocol socket that needs no cookie. Waits up to 5 s for the
    // socket to accept connections.
    PulseServer();
    // Stops the tone, if any, and the daemon (SIGTERM, then SIGKILL).
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool started() const { return pid_ > 0; }
    // Why the daemon could not be started; empty when it runs.
    const std::string& failure() const { return failure_; }
    // The value for PULSE_SERVER that reaches this daemon.
    const std::string& server() const { return server_; }

    // Plays a sine tone of the given frequency and peak amplitude into the sink with `paplay`, in
    // the background. Returns false when paplay cannot be started.
    bool play_tone(double frequency, double seconds, double amplitude);
    // Ends the tone early.
    void stop_tone();
    // Ends the tone and the daemon now, as a server that goes away while clients are connected.
    void stop();

  private:
    TempDir dir_;
    pid_t pid_ = -1;
    pid_t tone_pid_ = -1;
    std::string server_;
    std::string failure_;
};
