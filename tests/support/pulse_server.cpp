#include "support/pulse_server.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <numbers>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// Starts `program` with the environment plus `extra`; the child gets SIGTERM when this process
// ends, so nothing outlives a crashed test. Output goes to `log_path`.
static pid_t spawn_with_env(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& extra, const std::string& log_path) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; e++) {
        bool replaced = false;
        for (const std::string& x : extra) {
            size_t equals = x.find('=');
            if (strncmp(*e, x.c_str(), equals + 1) == 0) replaced = true;
        }
        if (!replaced) env_strings.emplace_back(*e);
    }
    env_strings.insert(env_strings.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argument_copies = arguments;
    std::vector<char*> argv;
    for (std::string& s : argument_copies)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid; // -1 on failure
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
    }
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

static void end_child(pid_t* pid) {
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    for (int i = 0; i < 200; i++) {
        if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
            *pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
    *pid = -1;
}

static bool socket_accepts(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

PulseServer::PulseServer(AudioServerKind kind) : kind_(kind) {
    launch();
}

// Waits up to 5 s for the socket to accept connections while `pid` runs. Returns an empty text
// on success, else why not.
static std::string wait_for_socket(pid_t* pid, const std::string& socket_path,
                                   const std::string& name, const TempDir& dir,
                                   const std::string& log) {
    for (int i = 0; i < 500; i++) {
        int status = 0;
        if (waitpid(*pid, &status, WNOHANG) == *pid) {
            *pid = -1;
            return name + " exited: " + dir.read(log);
        }
        if (socket_accepts(socket_path)) return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    end_child(pid);
    return name + " did not open its socket within 5 s: " + dir.read(log);
}

void PulseServer::launch() {
    failure_.clear();
    server_.clear();
    if (dir_.path().empty()) {
        failure_ = "no temporary folder";
        return;
    }
    if (kind_ == AudioServerKind::PipeWire) {
        launch_pipewire();
    } else {
        launch_pulseaudio();
    }
}

void PulseServer::launch_pulseaudio() {
    std::string socket_path = dir_.file("native");
    std::vector<std::string> env = {"HOME=" + dir_.path(), "XDG_RUNTIME_DIR=" + dir_.path(),
                                    "PULSE_RUNTIME_PATH=" + dir_.path(),
                                    "XDG_CONFIG_HOME=" + dir_.path()};
    // Running as root needs no --system here: the daemon only warns.
    pid_ = spawn_with_env(
        {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--disallow-exit", "--disable-shm=yes", "--log-target=stderr", "-L",
         "module-null-sink sink_name=glimmerbox_test format=float32le rate=48000 channels=2", "-L",
         "module-native-protocol-unix auth-anonymous=1 socket=" + socket_path},
        env, dir_.file("pulseaudio.log"));
    if (pid_ <= 0) {
        failure_ = "fork failed";
        pid_ = -1;
        return;
    }
    failure_ = wait_for_socket(&pid_, socket_path, "pulseaudio", dir_, "pulseaudio.log");
    if (failure_.empty()) server_ = "unix:" + socket_path;
}

// WirePlumber's own configuration without what needs D-Bus (Bluetooth, the Flatpak portal) or
// hardware (ALSA, V4L2, libcamera monitors): a session manager that only links streams and picks
// the default sink.
static bool write_wireplumber_config(const TempDir& dir) {
    std::string system_conf = read_file_bytes("/usr/share/wireplumber/wireplumber.conf");
    if (system_conf.empty()) return false;
    std::string conf;
    size_t at = 0;
    while (at < system_conf.size()) {
        size_t end = system_conf.find('\n', at);
        if (end == std::string::npos) end = system_conf.size();
        std::string line = system_conf.substr(at, end - at);
        if (line.find("bluetooth.lua") == std::string::npos) conf += line + "\n";
        at = end + 1;
    }
    mkdir(dir.file("config").c_str(), 0700);
    mkdir(dir.file("config/wireplumber").c_str(), 0700);
    mkdir(dir.file("config/wireplumber/main.lua.d").c_str(), 0700);
    dir.write("config/wireplumber/wireplumber.conf", conf);
    dir.write("config/wireplumber/main.lua.d/51-glimmerbox-test.lua",
              "alsa_monitor.enabled = false\n"
              "v4l2_monitor.enabled = false\n"
              "libcamera_monitor.enabled = false\n"
              "default_access.properties[\"enable-flatpak-portal\"] = false\n");
    return true;
}

// Runs pactl against the server; returns whether it exited 0, with its output in `output`.
static bool run_pactl(const std::string& server, const std::vector<std::string>& args,
                      const TempDir& dir, std::string* output = nullptr) {
    std::vector<std::string> command = {"pactl"};
    command.insert(command.end(), args.begin(), args.end());
    pid_t pid = spawn_with_env(command, {"PULSE_SERVER=" + server}, dir.file("pactl.log"));
    if (pid <= 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    if (output) *output = dir.read("pactl.log");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void PulseServer::launch_pipewire() {
    if (!write_wireplumber_config(dir_)) {
        failure_ = "no WirePlumber configuration in /usr/share/wireplumber";
        return;
    }
    mkdir(dir_.file("state").c_str(), 0700);
    // Everything private to the folder; no session bus is used or started.
    std::vector<std::string> env = {"HOME=" + dir_.path(),
                                    "XDG_RUNTIME_DIR=" + dir_.path(),
                                    "PIPEWIRE_RUNTIME_DIR=" + dir_.path(),
                                    "XDG_CONFIG_HOME=" + dir_.file("config"),
                                    "XDG_STATE_HOME=" + dir_.file("state"),
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_.file("no-bus")};
    pipewire_pid_ = spawn_with_env({"pipewire"}, env, dir_.file("pipewire.log"));
    if (pipewire_pid_ <= 0) {
        failure_ = "fork failed";
        pipewire_pid_ = -1;
        return;
    }
    failure_ =
        wait_for_socket(&pipewire_pid_, dir_.file("pipewire-0"), "pipewire", dir_, "pipewire.log");
    if (!failure_.empty()) return;
    wireplumber_pid_ = spawn_with_env({"wireplumber"}, env, dir_.file("wireplumber.log"));
    pid_ = spawn_with_env({"pipewire-pulse"}, env, dir_.file("pipewire-pulse.log"));
    if (wireplumber_pid_ <= 0 || pid_ <= 0) {
        failure_ = "fork failed";
        stop();
        return;
    }
    std::string socket_path = dir_.file("pulse/native");
    failure_ = wait_for_socket(&pid_, socket_path, "pipewire-pulse", dir_, "pipewire-pulse.log");
    if (!failure_.empty()) {
        stop();
        return;
    }
    std::string server = "unix:" + socket_path;
    // The sink lives in pipewire-pulse; WirePlumber makes it the default once told to.
    if (!run_pactl(server,
                   {"load-module", "module-null-sink", "sink_name=glimmerbox_test",
                    "format=float32le", "rate=48000", "channels=2"},
                   dir_)) {
        failure_ = "pipewire-pulse refused the null sink: " + dir_.read("pactl.log");
        stop();
        return;
    }
    // WirePlumber's scripts take a while to start on a loaded machine.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string sink;
        if (run_pactl(server, {"set-default-sink", "glimmerbox_test"}, dir_) &&
            run_pactl(server, {"get-default-sink"}, dir_, &sink) && sink == "glimmerbox_test\n") {
            server_ = server;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    failure_ = "WirePlumber did not make the null sink the default within 10 s: " +
               dir_.read("wireplumber.log");
    stop();
}

bool PulseServer::restart() {
    stop();
    launch();
    return started();
}

bool PulseServer::pactl(const std::vector<std::string>& arguments, std::string* output) {
    return started() && run_pactl(server_, arguments, dir_, output);
}

PulseServer::~PulseServer() {
    stop();
}

void PulseServer::stop() {
    // The server first, so that a tone still plays up to the moment the server goes.
    end_child(&pid_);
    end_child(&wireplumber_pid_);
    end_child(&pipewire_pid_);
    stop_tone();
}

bool PulseServer::play_tone(double frequency, double seconds, double amplitude) {
    stop_tone();
    // A mono 16-bit WAV file of the tone.
    const uint32_t rate = 48000;
    uint32_t frames = static_cast<uint32_t>(seconds * rate);
    std::vector<int16_t> samples(frames);
    for (uint32_t i = 0; i < frames; i++) {
        samples[i] = static_cast<int16_t>(std::lround(
            32767.0 * amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate)));
    }
    std::string path = dir_.file("tone.wav");
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    uint32_t data_bytes = frames * 2;
    out.write("RIFF", 4);
    put32(36 + data_bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);        // PCM
    put16(1);        // mono
    put32(rate);     // frames per second
    put32(rate * 2); // bytes per second
    put16(2);        // bytes per frame
    put16(16);       // bits per sample
    out.write("data", 4);
    put32(data_bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), data_bytes);
    out.close();
    tone_pid_ =
        spawn_with_env({"paplay", path}, {"PULSE_SERVER=" + server_}, dir_.file("paplay.log"));
    return tone_pid_ > 0;
}

void PulseServer::stop_tone() {
    end_child(&tone_pid_);
}
