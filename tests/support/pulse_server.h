// A private audio server with one null sink, started and stopped by an audio test, and a tone
// played into that sink: a PulseAudio daemon, or PipeWire with WirePlumber and its PulseAudio
// service (pipewire-pulse). The server lives in its own temporary folder, uses no session bus, and
// dies with the test process even if the test never stops it.
#pragma once

#include "support/temp_dir.h"

#include <string>
#include <sys/types.h>
#include <vector>

enum class AudioServerKind { PulseAudio, PipeWire };

class PulseServer {
  public:
    // Starts the server with a null sink named "glimmerbox_test" (float, 48000 Hz, stereo) as the
    // default sink and a native-protocol socket that needs no cookie. Waits up to 5 s for each
    // daemon's socket to accept connections (and, on PipeWire, up to 10 s for the default sink).
    explicit PulseServer(AudioServerKind kind = AudioServerKind::PulseAudio);
    // Stops the tone, if any, and the daemon (SIGTERM, then SIGKILL).
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool started() const { return pid_ > 0 && !server_.empty(); }
    // Why the daemon could not be started; empty when it runs.
    const std::string& failure() const { return failure_; }
    // The value for PULSE_SERVER that reaches this server (kept after stop(): a restart uses it).
    const std::string& server() const { return server_; }

    // Plays a sine tone of the given frequency and peak amplitude into the sink with `paplay`, in
    // the background. Returns false when paplay cannot be started.
    bool play_tone(double frequency, double seconds, double amplitude);
    // Ends the tone early.
    void stop_tone();
    // Ends the tone and the daemon now, as a server that goes away while clients are connected.
    void stop();
    // Starts the daemon again after stop(), on the same socket with the same sink, as a restarted
    // audio server. Returns whether it accepts connections.
    bool restart();
    // Runs `pactl` with these arguments against the server; returns whether it exited 0, with its
    // output in `output` when given.
    bool pactl(const std::vector<std::string>& arguments, std::string* output = nullptr);

  private:
    void launch();
    void launch_pulseaudio();
    void launch_pipewire();

    AudioServerKind kind_;

    TempDir dir_;
    pid_t pid_ = -1;             // pulseaudio, or pipewire-pulse
    pid_t pipewire_pid_ = -1;    // PipeWire only
    pid_t wireplumber_pid_ = -1; // PipeWire only
    pid_t tone_pid_ = -1;
    std::string server_;
    std::string failure_;
};
