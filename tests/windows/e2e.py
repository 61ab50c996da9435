#!/usr/bin/env python3
"""End-to-end tests of the Windows glimmerbox.exe under wine (run by scripts/test-windows).

Each test starts the real program in a fresh folder, drives it through its standard input,
reads its standard output, looks at what it wrote (capture0.png read back by pixel, videos
checked with Debian's ffprobe, "lastsettings" read at the next start) and ends it by closing its
window, which must give exit status 0.

Usage: e2e.py TEST_EXE USER_EXE FFMPEG_EXE [test name ...]
  TEST_EXE   the test build (its audio backend opens the default capture device)
  USER_EXE   the user's build (true loopback, which wine lacks)
  FFMPEG_EXE a Windows ffmpeg.exe, put on the program's search path for video captures
"""
import glob
import os
import pty
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import wave
import zipfile
import math
import struct

WINE = os.environ.get("GLIMMERBOX_WINE", "wine")
START_TIMEOUT = 120  # wine and llvmpipe on a loaded machine: generous, never shortened
COMMAND_TIMEOUT = 60

BANNER_END = "Glimmerbox v2(2023/04/02) - Type help for more information.\n"
RED_SHADER_BODY = "gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);"
AUDIO_BLOCK = (
    "layout(std140) uniform AudioBlock { vec4 bins[64]; };\n"
    "vec4 entry_colour(float x) {\n"
    "    vec4 v = clamp(bins[min(int(x * 64.0), 63)] * 0.5, 0.0, 1.0);\n"
    "    return vec4(v.x, v.w, 0.5, 1.0);\n"
    "}\n"
)


def shader_text(declarations, frag_body):
    return (
        "#version 150\n"
        "layout(std140) uniform GlimmerboxBlock { vec2 mouse; float mouseClick; float "
        "mouseDown; vec2 resolution; int frame; int framerate; };\n"
        + declarations
        + "\nin vec3 in_Position;\nout vec2 uv;\n"
        "void vert() { uv = in_Position.xy * 0.5 + 0.5; gl_Position = vec4(in_Position, 1.0); }\n"
        "void frag() {\n" + frag_body + "\n}\n"
    )


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


SESSIONS = []  # every run started, so that a failed test leaves none behind


class Session:
    """One run of glimmerbox.exe in `folder`, its output collected as it comes."""

    def __init__(self, exe, folder, args=(), env=None):
        SESSIONS.append(self)
        self.exe = exe
        self.folder = folder
        self.output = ""
        self.lock = threading.Lock()
        command = [WINE, exe]
        if args:
            # The arguments start after the first two spaces of the command line; wine joins
            # argv with single spaces, the command shell passes a line on as it is.
            windows_path = "Z:" + os.path.abspath(exe).replace("/", "\\")
            command = [WINE, "cmd", "/c", windows_path + "  " + " ".join(args)]
        self.process = subprocess.Popen(
            command,
            cwd=folder,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            env=env,
        )
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            chunk = self.process.stdout.read1(65536)
            if not chunk:
                return
            with self.lock:
                # Text-mode output on Windows ends lines in CR LF; the checks compare lines.
                self.output += chunk.decode("utf-8", "replace").replace("\r\n", "\n")

    def text(self):
        with self.lock:
            return self.output

    def wait_for(self, part, timeout=COMMAND_TIMEOUT, after=0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.text().find(part, after) >= 0:
                return True
            if self.process.poll() is not None:
                time.sleep(0.2)  # the last output may still be on its way
                return self.text().find(part, after) >= 0
            time.sleep(0.05)
        return False

    def send(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def command(self, line, expected, timeout=COMMAND_TIMEOUT):
        """Sends a line and waits for `expected` in what follows it."""
        start = len(self.text())
        self.send(line)
        check(
            self.wait_for(expected, timeout, start),
            f"after {line!r} expected {expected!r}; output:\n{self.text()[start:]}",
        )
        return self.text()[start:]

    def close_window(self, timeout=COMMAND_TIMEOUT):
        """Asks the window to close (WM_CLOSE, as its close button does); returns the exit status."""
        name = os.path.basename(self.exe)
        deadline = time.monotonic() + timeout
        while self.process.poll() is None and time.monotonic() < deadline:
            subprocess.run(
                [WINE, "taskkill", "/im", name],
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
                timeout=timeout,
            )
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                pass
        return self.stop()

    def stop(self):
        try:
            status = self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            status = None
        self.process.stdin.close()
        self.reader.join(10)
        return status


def start(exe, folder, args=(), env=None):
    session = Session(exe, folder, args, env)
    check(session.wait_for(BANNER_END, START_TIMEOUT), f"no banner; output:\n{session.text()}")
    return session


def rgba_pixels(path):
    """(width, height, bytes top row first) of a picture, decoded by Debian's ffmpeg."""
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=width,height", "-of", "csv=p=0", path],
        capture_output=True, text=True, check=True,
    ).stdout.strip()
    width, height = (int(v) for v in probe.split(",")[:2])
    data = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
        capture_output=True, check=True,
    ).stdout
    check(len(data) == width * height * 4, f"{path}: {len(data)} bytes for {width}x{height}")
    return width, height, data


def pixel(image, x, y):
    """RGBA of the pixel at x, y counted from the bottom left, as GL counts."""
    width, height, data = image
    at = ((height - 1 - y) * width + x) * 4
    return tuple(data[at:at + 4])


def capture_still(session):
    """Takes a still; returns the picture read back."""
    path = os.path.join(session.folder, "capture0.png")
    if os.path.exists(path):
        os.remove(path)
    session.command("capture", "Saved frame image as 'capture0.png'.\n")
    return rgba_pixels(path)


def video_stream(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,nb_read_frames", "-of", "default=nw=1", path],
        capture_output=True, text=True,
    ).stdout
    return dict(line.split("=", 1) for line in out.split() if "=" in line)


# ---------------------------------------------------------------- tests


def test_banner_help_and_close(paths, folder):
    s = start(paths.test_exe, folder)
    check("Running OpenGL 3." in s.text() and "compatibility profile.\n" in s.text(), s.text())
    answer = s.command("help", "update - Re-load all shaders and restart from frame 0.\n")
    check("Commands:\nhelp - Lists information about Glimmerbox.\n" in answer, answer)
    check(s.close_window() == 0, "window close did not end with status 0")


def test_shader_and_still_capture(paths, folder):
    with open(os.path.join(folder, "red.glsl"), "w") as f:
        f.write(shader_text("", RED_SHADER_BODY))
    s = start(paths.test_exe, folder)
    s.command("shader 0 red.glsl", "Pass 0 is using shader 'red.glsl'.\n")
    s.command("windowWidth 320", "Window width is 320.\n")
    s.command("windowHeight 240", "Window height is 240.\n")
    image = capture_still(s)
    check(image[:2] == (320, 240), f"capture size {image[:2]}")
    for x, y in ((0, 0), (160, 120), (319, 239)):
        check(pixel(image, x, y) == (255, 0, 0, 255), f"pixel {x},{y} is {pixel(image, x, y)}")
    # Started without a console of its own (its error output is no pipe), the program makes one,
    # and the pipe still gets the specified lines alone, none of those for a person.
    check(s.text() == "Running OpenGL 3.2 compatibility profile.\n" + BANNER_END +
          "Pass 0 is using shader 'red.glsl'.\nWindow width is 320.\nWindow height is 240.\n"
          "Capturing image...\nSaved frame image as 'capture0.png'.\n", s.text())
    check(s.close_window() == 0, "window close did not end with status 0")


def test_a_saved_shader_reloads_without_a_command(paths, folder):
    """Folder watching: a save by writing a temporary file and renaming it over the shader."""
    path = os.path.join(folder, "pass.glsl")
    with open(path, "w") as f:
        f.write(shader_text("", RED_SHADER_BODY))
    s = start(paths.test_exe, folder)
    s.command("shader 0 pass.glsl", "Pass 0 is using shader 'pass.glsl'.\n")
    s.command("windowWidth 320", "Window width is 320.\n")
    s.command("windowHeight 240", "Window height is 240.\n")
    check(pixel(capture_still(s), 160, 120) == (255, 0, 0, 255), "the first shader is not drawn")
    after = len(s.text())
    with open(path + ".tmp", "w") as f:
        f.write(shader_text("", "gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0);"))
    os.replace(path + ".tmp", path)
    check(s.wait_for("Reloading pass 0: 'pass.glsl' changed.\n", COMMAND_TIMEOUT, after),
          f"no reload after the save; output:\n{s.text()[after:]}")
    check(pixel(capture_still(s), 160, 120) == (0, 0, 255, 255), "the saved shader is not drawn")
    check(s.close_window() == 0, "window close did not end with status 0")


def test_settings_are_read_back_at_the_next_start(paths, folder):
    with open(os.path.join(folder, "red.glsl"), "w") as f:
        f.write(shader_text("", RED_SHADER_BODY))
    s = start(paths.test_exe, folder)
    s.command("shader 0 red.glsl", "Pass 0 is using shader 'red.glsl'.\n")
    s.command("windowWidth 200", "Window width is 200.\n")
    s.command("framerate 24", "Framerate is set to 24")
    check(s.close_window() == 0, "window close did not end with status 0")
    check(os.path.getsize(os.path.join(folder, "lastsettings")) > 0, "no lastsettings")
    leftovers = [n for n in os.listdir(folder) if n.endswith(".tmp")]
    check(not leftovers, f"temporary files left: {leftovers}")

    s = start(paths.test_exe, folder)
    s.command("windowWidth", "Window width is 200.\n")
    s.command("framerate", "Framerate is set to 24")
    s.command("shader 0", "Pass 0 is using shader 'red.glsl'.\n")
    image = capture_still(s)
    check(pixel(image, 100, 10) == (255, 0, 0, 255), f"restored pass drew {pixel(image, 100, 10)}")
    check(s.close_window() == 0, "window close did not end with status 0")


def test_video_captures_through_windows_ffmpeg(paths, folder):
    with open(os.path.join(folder, "red.glsl"), "w") as f:
        f.write(shader_text("", RED_SHADER_BODY))
    # ffmpeg.exe is found beside the working folder's search path entries: put it in the folder.
    shutil.copy(paths.ffmpeg_exe, os.path.join(folder, "ffmpeg.exe"))
    s = start(paths.test_exe, folder)
    s.command("shader 0 red.glsl", "Pass 0 is using shader 'red.glsl'.\n")
    s.command("windowWidth 320", "Window width is 320.\n")
    s.command("windowHeight 240", "Window height is 240.\n")
    s.command("framerate 30", "Framerate is set to 30")
    for line, name, codec in (("capture 10", "video.mp4", "h264"), ("capture 10 t", "video.webm", "vp9")):
        kind = name.split(".")[1]
        answer = s.command(line, "Done capturing!.\n", timeout=300)
        check(f"Capturing 10 frames of video({kind}) at 30 frames per second...\n" in answer, answer)
        stream = video_stream(os.path.join(folder, name))
        check(stream.get("codec_name") == codec, f"{name}: {stream}")
        check((stream.get("width"), stream.get("height")) == ("320", "240"), f"{name}: {stream}")
        check(stream.get("nb_read_frames") == "10", f"{name}: {stream}")
    check(s.close_window() == 0, "window close did not end with status 0")


PEAK_DECLARATIONS = "layout(std140) uniform AudioBlock { vec4 spectrum[64]; };\n"
PEAK_BODY = (
    "int best = 0;\n"
    "for (int k = 1; k < 64; k++) if (spectrum[k].x > spectrum[best].x) best = k;\n"
    "gl_FragColor = vec4(vec3(float(best) / 63.0), 1.0);"
)


def test_a_song_drives_the_capture_and_is_its_soundtrack(paths, folder):
    # Two tone bursts, 250 Hz then 1000 Hz (entries 10 and 40 of the spectrum), 0.6 s each.
    rate = 48000
    with wave.open(os.path.join(folder, "song.wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(
            struct.pack("<h", int(16000 * math.sin(2 * math.pi * (250 if i < rate * 0.6 else 1000)
                                                   * i / rate)))
            for i in range(int(rate * 1.2))))
    # Bytes no format claims (ffmpeg 4.1 reads a text file as a picture of text, with no sound).
    with open(os.path.join(folder, "noise.flac"), "wb") as f:
        f.write(bytes(4096))
    with open(os.path.join(folder, "peak.glsl"), "w") as f:
        f.write(shader_text(PEAK_DECLARATIONS, PEAK_BODY))
    shutil.copy(paths.ffmpeg_exe, os.path.join(folder, "ffmpeg.exe"))
    s = start(paths.test_exe, folder)
    s.command("windowWidth 160", "Window width is 160.\n")
    s.command("windowHeight 120", "Window height is 120.\n")
    s.command("audio noise.flac",
              "Couldn't use 'noise.flac' as the audio source: ffmpeg cannot decode it.\n")
    s.command("audio song.wav", "Audio source is 'song.wav'.\n")
    s.command("shader 0 peak.glsl", "Pass 0 is using shader 'peak.glsl'.\n")
    s.command("capture 50", "Done capturing!.\n", timeout=300)
    check(s.close_window() == 0, "window close did not end with status 0")
    video = os.path.join(folder, "video.mp4")
    stream = video_stream(video)
    check(stream.get("nb_read_frames") == "50", f"video: {stream}")
    grey = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", video, "-vf", "scale=1:1:flags=area", "-pix_fmt", "gray",
         "-f", "rawvideo", "-"], capture_output=True, check=True).stdout
    peaks = [round(value / 255 * 63) for value in grey]
    # Frame i stands for (i + 1) / 50 s: inside the first burst at frame 20, the second at 45.
    check(abs(peaks[20] - 10) <= 1 and abs(peaks[45] - 40) <= 1, f"peaks {peaks}")
    sound = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
         "stream=codec_name,duration", "-of", "default=nw=1", video],
        capture_output=True, text=True).stdout
    check("codec_name=aac" in sound, f"no soundtrack: {sound}")
    duration = float(sound.split("duration=")[1].split()[0])
    check(abs(duration - 1.0) <= 0.02, f"soundtrack of {duration} s")


def test_missing_ffmpeg_falls_back_to_a_still(paths, folder):
    with open(os.path.join(folder, "red.glsl"), "w") as f:
        f.write(shader_text("", RED_SHADER_BODY))
    s = start(paths.test_exe, folder)
    s.command("shader 0 red.glsl", "Pass 0 is using shader 'red.glsl'.\n")
    answer = s.command("capture 10", "Saved frame image as 'capture0.png'.\n")
    check(answer.startswith("Couldn't capture video, failed to open ffmpeg.exe.\n"), answer)
    check(s.close_window() == 0, "window close did not end with status 0")


def test_noconsole_reads_and_prints_nothing(paths, folder):
    s = Session(paths.test_exe, folder, ["noconsole"])
    s.send("windowWidth 300")
    time.sleep(5)
    check(s.close_window(START_TIMEOUT) == 0, "window close did not end with status 0")
    check(s.text() == "", f"printed: {s.text()!r}")
    check(not os.path.exists(os.path.join(folder, "lastsettings")), "a command was run")


def test_the_zip_runs_a_bridge_shader_from_an_empty_folder(paths, folder):
    """The user's zip, unpacked: the program finds the Shadertoy bridge beside itself for a shader
    kept elsewhere, started in an empty folder."""
    zips = glob.glob(os.path.join(os.path.dirname(paths.user_exe), "glimmerbox-*-win64.zip"))
    check(len(zips) == 1, f"one zip beside the user's build: {zips}")
    version = re.fullmatch(r"glimmerbox-(.+)-win64\.zip", os.path.basename(zips[0])).group(1)
    unpacked = os.path.join(folder, "unpacked")
    with zipfile.ZipFile(zips[0]) as archive:
        archive.extractall(unpacked)
    app = os.path.join(unpacked, f"glimmerbox-{version}-win64")
    for name in ("glimmerbox.exe", "README.md", "FFMPEG.txt", "examples/common/shadertoy.glsl"):
        check(os.path.isfile(os.path.join(app, name)), f"{name} is not in the zip")
    exe = os.path.join(app, "glimmerbox.exe")
    work = os.path.join(folder, "work")
    os.mkdir(work)

    answer = Session(exe, work, ["--version"])
    answer.process.wait(START_TIMEOUT)
    check(answer.stop() == 0, "--version did not end with status 0")
    check(answer.text() == f"Glimmerbox {version}\n", f"--version printed {answer.text()!r}")
    check(os.listdir(work) == [], f"--version left {os.listdir(work)}")

    mine = os.path.join(folder, "mine")
    os.mkdir(mine)
    with open(os.path.join(mine, "mine.glsl"), "w") as f:
        f.write(
            "#version 150\n"
            '#include "examples/common/shadertoy.glsl"\n'
            "\n"
            "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
            "{\n"
            "    fragColor = vec4(fragCoord.x < 32.0 ? 1.0 : 0.0, 0.5, 0.25, 1.0);\n"
            "}\n"
        )
    shader = "Z:" + os.path.join(mine, "mine.glsl").replace("/", "\\")
    s = start(exe, work)
    s.command("windowWidth 64", "Window width is 64.\n")
    s.command("windowHeight 32", "Window height is 32.\n")
    s.command(f"shader 0 {shader}", f"Pass 0 is using shader '{shader}'.\n")
    image = capture_still(s)
    check("Failed" not in s.text(), s.text())
    for x, red in ((2, 255), (30, 255), (34, 0), (62, 0)):
        r, g, b, a = pixel(image, x, 16)
        check(r == red and abs(g - 128) <= 1 and abs(b - 64) <= 1 and a == 255,
              f"pixel {x},16 is {(r, g, b, a)}")
    check(s.close_window() == 0, "window close did not end with status 0")


class TerminalSession:
    """One run of glimmerbox.exe on a pseudo terminal, as a person at a console types to it. Wine
    makes the terminal a Windows console; its output is console drawing (escape sequences)."""

    def __init__(self, exe, folder):
        SESSIONS.append(self)
        self.output = b""
        self.lock = threading.Lock()
        main, other = pty.openpty()
        self.terminal = main
        self.process = subprocess.Popen(
            [WINE, exe], cwd=folder, stdin=other, stdout=other, stderr=other,
            start_new_session=True,
        )
        os.close(other)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.terminal, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.output += chunk

    def text(self):
        """What the console shows, without its drawing and without blanks (the console draws
        some blanks as cursor moves)."""
        with self.lock:
            raw = self.output.decode("utf-8", "replace")
        return re.sub(r"\s", "", re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", raw))

    def wait_for(self, part, timeout=COMMAND_TIMEOUT):
        part = re.sub(r"\s", "", part)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if part in self.text():
                return True
            time.sleep(0.05)
        return False

    def keys(self, keys, expected):
        os.write(self.terminal, keys.encode())
        check(self.wait_for(expected), f"after {keys!r} expected {expected!r}; shown: {self.text()}")

    def stop(self):
        try:
            status = self.process.wait(COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            status = None
        self.reader.join(10)
        if self.terminal is not None:
            os.close(self.terminal)
            self.terminal = None
        return status


def roaming_history():
    """The history file in the wine prefix's roaming application data (wine sets APPDATA)."""
    users = os.path.join(os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine")), "drive_c/users")
    folders = [f for f in glob.glob(os.path.join(users, "*", "AppData", "Roaming"))
               if "/Public/" not in f]
    check(len(folders) == 1, f"roaming folders: {folders}")
    return os.path.join(folders[0], "glimmerbox", "history")


def test_typed_lines_are_edited_and_kept_across_runs(paths, folder):
    """At a console: lines for people, typed lines edited with the arrows and Home/Delete, and the
    last run's lines back with Up."""
    history = roaming_history()
    if os.path.exists(history):
        os.remove(history)
    with open(os.path.join(folder, "red.glsl"), "w") as f:
        f.write(shader_text("", RED_SHADER_BODY))
    still = os.path.join(folder, "capture0.png")

    s = TerminalSession(paths.user_exe, folder)
    check(s.wait_for(BANNER_END, START_TIMEOUT), f"no banner; shown: {s.text()}")
    s.keys("shader 0 red.glsl\r", "Pass 0 compiled 'red.glsl' in")
    # A stray letter mended at the line's start, and a typo mended with the arrows.
    s.keys("xcapture\x1b[H\x1b[3~\r", "Saved frame image as 'capture0.png'.")
    s.keys("frmerate 25" + "\x1b[D" * 9 + "a\r",
           "Framerate is set to 25")
    s.keys("quit\r", "Quitting.")
    check(s.stop() == 0, "quit did not end with status 0")
    with open(history, encoding="utf-8") as f:
        kept = f.read()
    check(kept == "shader 0 red.glsl\ncapture\nframerate 25\nquit\n", f"history: {kept!r}")

    os.remove(still)
    s = TerminalSession(paths.user_exe, folder)
    check(s.wait_for("Restored from 'lastsettings'", START_TIMEOUT), f"shown: {s.text()}")
    check(s.wait_for(BANNER_END, START_TIMEOUT), f"no banner; shown: {s.text()}")
    # Up three times: quit, framerate 25, capture.
    s.keys("\x1b[A\x1b[A\x1b[A\r", "Saved frame image as 'capture0.png'.")
    check(os.path.exists(still), "the recalled capture saved no image")
    s.keys("quit\r", "Quitting.")
    check(s.stop() == 0, "quit did not end with status 0")
    os.remove(history)


class PulseServer:
    """A private PulseAudio daemon with a null sink whose monitor is the default input."""

    def __init__(self, folder):
        self.folder = folder
        self.socket = os.path.join(folder, "native")
        self.server = "unix:" + self.socket
        env = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder, PULSE_RUNTIME_PATH=folder,
                   XDG_CONFIG_HOME=folder)
        self.log = open(os.path.join(folder, "pulseaudio.log"), "w")
        self.daemon = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disallow-exit", "--disable-shm=yes", "--log-target=stderr", "-L",
             "module-null-sink sink_name=glimmerbox_test format=float32le rate=48000 channels=2",
             "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + self.socket],
            env=env, stdout=self.log, stderr=self.log,
        )
        self.player = None
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.daemon.poll() is None:
            if self._pactl("set-default-source", "glimmerbox_test.monitor"):
                self._pactl("set-default-sink", "glimmerbox_test")
                return
            time.sleep(0.1)
        self.stop()
        raise Failure("the private PulseAudio daemon did not start")

    def _pactl(self, *args):
        return subprocess.run(["pactl", "-s", self.server, *args], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def play_tone(self, frequency, seconds, amplitude):
        path = os.path.join(self.folder, "tone.wav")
        rate = 48000
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(rate)
            out.writeframes(b"".join(
                struct.pack("<h", round(32767 * amplitude * math.sin(2 * math.pi * frequency * i / rate)))
                for i in range(int(seconds * rate))))
        self.player = subprocess.Popen(["paplay", "-s", self.server, "-d", "glimmerbox_test", path],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        for process in (self.player, self.daemon):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.log.close()


AUDIO_WIDTH, AUDIO_HEIGHT = 640, 200


def column_x(k):
    return k * (AUDIO_WIDTH // 64) + AUDIO_WIDTH // 128


def start_audio_session(exe, folder, env):
    with open(os.path.join(folder, "block.glsl"), "w") as f:
        f.write(shader_text(AUDIO_BLOCK, "gl_FragColor = uv.y > 0.9 ? vec4(1.0, 1.0, 0.0, 1.0) : "
                                         "entry_colour(uv.x);"))
    s = start(exe, folder, env=env)
    s.command(f"windowWidth {AUDIO_WIDTH}", f"Window width is {AUDIO_WIDTH}.\n")
    s.command(f"windowHeight {AUDIO_HEIGHT}", f"Window height is {AUDIO_HEIGHT}.\n")
    s.command("shader 0 block.glsl", "Pass 0 is using shader 'block.glsl'.\n")
    check("audio" not in s.text(), "audio was touched before the pass was drawn")
    s.command("render start", "Rendering: On")
    return s


# 500 Hz lands on entry 20: a 20 ms chunk makes each cosine coefficient 25 Hz wide.
def test_tone_on_the_capture_device_raises_its_entry(paths, folder):
    pulse = PulseServer(folder)
    try:
        env = dict(os.environ, PULSE_SERVER=pulse.server)
        s = start_audio_session(paths.test_exe, folder, env)
        check(s.wait_for("Initializing audio loopback...\nInitialized floating point audio with "
                         "buffer of "), s.text())
        check(s.wait_for(", frequency of 48000 and 2 channels\n"), s.text())
        time.sleep(2)
        before = pixel(capture_still(s), column_x(20), 60)
        check(before[0] <= 2 and before[2] == 128, f"silence drew {before}")
        pulse.play_tone(500.0, 20.0, 0.5)
        deadline = time.monotonic() + 20
        risen = None
        while time.monotonic() < deadline:
            image = capture_still(s)
            reds = [pixel(image, column_x(k), 60)[0] for k in range(64)]
            brightest = max(range(64), key=lambda k: reds[k])
            if reds[20] > before[0] + 50 and abs(brightest - 20) <= 1:
                risen = reds
                break
            time.sleep(0.2)
        check(risen is not None, f"the tone did not show at entry 20; last reds {reds}")
        check(s.text().count("Initializing audio loopback...\n") == 1, s.text())
        check(s.close_window() == 0, "window close did not end with status 0")
    finally:
        pulse.stop()


def test_loopback_failure_is_reported_and_the_pass_still_drawn(paths, folder):
    # The user's build asks for a loopback stream on the default output, which wine refuses.
    pulse = PulseServer(folder)
    try:
        env = dict(os.environ, PULSE_SERVER=pulse.server)
        s = start_audio_session(paths.user_exe, folder, env)
        check(s.wait_for("Initializing audio loopback...\nFailed to initialize audio loopback.\n"),
              s.text())
        image = capture_still(s)
        check(pixel(image, 10, AUDIO_HEIGHT - 5) == (255, 255, 0, 255), "the pass was not drawn")
        check(pixel(image, column_x(20), 60)[2] == 128, "the pass was not drawn")
        # The pass stops asking for audio: one attempt, one failure.
        check(s.text().count("Initializing audio loopback...\n") == 1, s.text())
        check(s.close_window() == 0, "window close did not end with status 0")
    finally:
        pulse.stop()


def tone_strength(samples, frequency, rate=48000):
    """Strength of `frequency` in `samples` (Goertzel), relative to their number."""
    coefficient = 2.0 * math.cos(2.0 * math.pi * frequency / rate)
    previous = before = 0.0
    for sample in samples:
        previous, before = sample + coefficient * previous - before, previous
    power = previous * previous + before * before - coefficient * previous * before
    return math.sqrt(max(power, 0.0)) / max(len(samples), 1)


def record_sink(pulse, seconds):
    """What the private server's sink plays for `seconds`, as mono samples, from its monitor."""
    recorder = subprocess.Popen(
        ["parec", "-s", pulse.server, "--device=glimmerbox_test.monitor", "--format=float32le",
         "--rate=48000", "--channels=1", "--raw", "--latency-msec=20"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    time.sleep(0.2 + seconds)  # the first moments are the server setting the stream up
    recorder.terminate()
    data = recorder.communicate()[0]
    skip = 4 * int(0.2 * 48000)
    data = data[skip:][: len(data[skip:]) // 4 * 4]
    return struct.unpack(f"<{len(data) // 4}f", data)


def test_a_song_plays_aloud_while_rendering(paths, folder):
    """Live: the song goes to the default output (wine's PulseAudio driver under the system's
    audio API) while frames are drawn, and stops when rendering pauses."""
    rate = 48000
    with wave.open(os.path.join(folder, "song.wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 600 * i / rate)))
                                 for i in range(rate * 20)))
    with open(os.path.join(folder, "red.glsl"), "w") as f:
        f.write(shader_text("", RED_SHADER_BODY))
    shutil.copy(paths.ffmpeg_exe, os.path.join(folder, "ffmpeg.exe"))
    pulse = PulseServer(folder)
    try:
        s = start(paths.test_exe, folder, env=dict(os.environ, PULSE_SERVER=pulse.server))
        s.command("audio song.wav", "Audio source is 'song.wav'.\n")
        s.command("shader 0 red.glsl", "Pass 0 is using shader 'red.glsl'.\n")
        before = record_sink(pulse, 0.6)
        check(not before or tone_strength(before, 600) < 0.01, "playing before rendering")
        s.command("render start", "Rendering: On")
        # The device opens at the first frame and the idle sink wakes: listen for ten seconds.
        playing = []
        for _ in range(20):
            playing = record_sink(pulse, 0.5)
            if len(playing) > rate // 4 and tone_strength(playing, 600) > 0.05:
                break
        check(len(playing) > rate // 4 and tone_strength(playing, 600) > 0.05,
              f"the sink's monitor did not hear the song ({len(playing)} samples); {s.text()}")
        check(tone_strength(playing, 1000) < 0.01, "something else is playing")
        s.command("render pause", "Rendering: Off")
        time.sleep(0.3)
        paused = record_sink(pulse, 0.8)
        check(not paused or tone_strength(paused, 600) < 0.01, "playing while paused")
        check(s.close_window() == 0, "window close did not end with status 0")
    finally:
        pulse.stop()


# ---------------------------------------------------------------- live inputs


def osc_message(address, values):
    """An OSC message with float arguments, laid out by hand."""
    def padded(text):
        data = text.encode() + b"\0"
        return data + b"\0" * (-len(data) % 4)
    return (padded(address) + padded("," + "f" * len(values))
            + b"".join(struct.pack(">f", v) for v in values))


def osc_port(offset):
    """A UDP port no other run of these tests takes at the same time: from the process id."""
    return 20000 + (os.getpid() * 7 + offset) % 30000


class OscSender:
    def __init__(self, port):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.to = ("127.0.0.1", port)

    def send(self, data):
        self.socket.sendto(data, self.to)

    def close(self):
        self.socket.close()


def wait_applied(session, count):
    """Waits until `net` reports `count` messages applied."""
    expected = f"; {count} messages applied.\n"
    deadline = time.monotonic() + COMMAND_TIMEOUT
    while time.monotonic() < deadline:
        if expected in session.command("net", " messages applied.\n"):
            return True
        time.sleep(0.1)
    return False


# Red, green, blue: the first three values of the block Knobs.
KNOBS_SHADER = ("layout(std140) uniform Knobs { vec4 k; };\n",
                "gl_FragColor = vec4(k.x, k.y, k.z, 1.0);")


def small_window(session, width=64, height=48):
    session.command(f"windowWidth {width}", f"Window width is {width}.\n")
    session.command(f"windowHeight {height}", f"Window height is {height}.\n")


def test_osc_packets_set_a_block_and_bad_ones_are_summed_up(paths, folder):
    """OSC over the program's own Winsock listener: real UDP datagrams on 127.0.0.1."""
    port = osc_port(1)
    with open(os.path.join(folder, "knobs.glsl"), "w") as f:
        f.write(shader_text(*KNOBS_SHADER))
    s = start(paths.test_exe, folder, ["--osc", str(port), "console"])
    check(s.wait_for(f"Listening for OSC on 127.0.0.1:{port}.\n"), s.text())
    small_window(s)
    s.command("shader 0 knobs.glsl", "Pass 0 is using shader 'knobs.glsl'.\n")
    osc = OscSender(port)
    try:
        osc.send(osc_message("/Knobs", [1.0, 0.2]))
        osc.send(osc_message("/Knobs/1", [0.6]))
        osc.send(osc_message("/Knobs/2", [0.4]))
        check(wait_applied(s, 3), s.text())
        check(pixel(capture_still(s), 32, 24) == (255, 153, 102, 255), "the values did not arrive")

        # Not OSC, bytes that only look like it, a block no pass declares, a value past the
        # block's end, too many values: one line sums them up and the block keeps its values.
        # (The summary comes at most once a second, so the five may be told in two lines.)
        before = len(s.text())
        for data in (b"garbage", b"\xff" * 4096, osc_message("/Nothing", [1.0]),
                     osc_message("/Knobs/4", [1.0]), osc_message("/Knobs", [1, 2, 3, 4, 5])):
            osc.send(data)
        summary = re.compile(r"OSC: (\d+) malformed, (\d+) for unknown blocks, "
                             r"(\d+) with wrong counts, (\d+) dropped\.\n")
        deadline = time.monotonic() + COMMAND_TIMEOUT
        counted = (0, 0, 0, 0)
        while time.monotonic() < deadline and counted != (2, 1, 2, 0):
            time.sleep(0.05)
            lines = summary.findall(s.text()[before:])
            counted = tuple(sum(int(line[i]) for line in lines) for i in range(4))
        check(counted == (2, 1, 2, 0), s.text())
        check(pixel(capture_still(s), 32, 24) == (255, 153, 102, 255), "bad packets changed it")

        # The console's word: the socket is closed and opened again on the same port.
        s.command("net off", "Not listening for OSC.\n")
        s.command(f"net {port}", f"Listening for OSC on 127.0.0.1:{port}.\n")
        deadline = time.monotonic() + COMMAND_TIMEOUT
        while time.monotonic() < deadline:
            osc.send(osc_message("/Knobs/0", [0.0]))
            if pixel(capture_still(s), 32, 24)[0] == 0:
                break
        check(pixel(capture_still(s), 32, 24) == (0, 153, 102, 255), "nothing heard after 'net'")
    finally:
        osc.close()
    check(s.close_window() == 0, "window close did not end with status 0")


def settings_tail(port_name):
    """What follows the specified fields of "lastsettings" when a MIDI port is chosen: the audio
    source (none) and the port's name, each a count and an element size before its bytes."""
    name = port_name.encode()
    return struct.pack("<II", 0, 1) + struct.pack("<II", len(name), 1) + name


def test_midi_without_ports_says_so_and_a_chosen_port_is_kept(paths, folder):
    """Wine's WinMM offers no MIDI input here (see docs/live.md): the no-device path."""
    s = start(paths.test_exe, folder, ["--midi-in", "0", "console"])
    check(s.wait_for("No MIDI input port matches '0'; 'ports' lists them.\n"), s.text())
    s.command("ports", "No MIDI input ports.\n")
    s.command("ports Akai", "No MIDI input port matches 'Akai'; 'ports' lists them.\n")
    s.command("windowWidth 200", "Window width is 200.\n")
    check(s.close_window() == 0, "window close did not end with status 0")

    # A port chosen on a machine that had it: at the next start here it is waited for, and a
    # save keeps it.
    path = os.path.join(folder, "lastsettings")
    tail = settings_tail("Akai MPK mini 0")
    with open(path, "ab") as f:
        f.write(tail)
    with open(path, "rb") as f:
        before = f.read()
    s = start(paths.test_exe, folder)
    check(s.wait_for("MIDI input 'Akai MPK mini 0' is not there; it is used once it appears.\n"),
          s.text())
    s.command("windowWidth", "Window width is 200.\n")
    s.command("windowHeight 150", "Window height is 150.\n")
    check(s.close_window() == 0, "window close did not end with status 0")
    with open(path, "rb") as f:
        saved = f.read()
    check(saved != before and saved.endswith(tail), "the chosen port was not kept by a save")


CAMERA_SHADER = ("uniform sampler2D cam;\n",
                 "gl_FragColor = texture(cam, uv);")


def test_a_camera_that_is_not_there_is_one_line_and_the_program_goes_on(paths, folder):
    """DirectShow through ffmpeg.exe: wine here lists no video capture device."""
    shutil.copy(paths.ffmpeg_exe, os.path.join(folder, "ffmpeg.exe"))
    listed = subprocess.run([WINE, os.path.join(folder, "ffmpeg.exe"), "-hide_banner",
                             "-list_devices", "true", "-f", "dshow", "-i", "dummy"],
                            capture_output=True, text=True, timeout=COMMAND_TIMEOUT).stderr
    check("Could not enumerate video devices (or none found)." in listed, listed)
    with open(os.path.join(folder, "cam.glsl"), "w") as f:
        f.write(shader_text(*CAMERA_SHADER))
    s = start(paths.test_exe, folder)
    small_window(s)
    s.command("shader 0 cam.glsl", "Pass 0 is using shader 'cam.glsl'.\n")
    # Frames drawn all along: the camera opens when a frame draws the pass, and its failure is
    # told at a frame.
    s.command("render start", "Rendering: On")
    for name, reason in (("default", "no camera was found"),
                         ("USB Camera", "the camera could not be opened")):
        after = len(s.text())
        s.command(f'options 0 {{cam:{{camera:"{name}"}}}}', "Options: ")
        line = f"Couldn't read camera '{name}': {reason}; the sampler reads transparent black.\n"
        check(s.wait_for(line, COMMAND_TIMEOUT, after), s.text()[after:])
        check(pixel(capture_still(s), 32, 24) == (0, 0, 0, 0), "the sampler is not black")
        check(s.text().count(f"Couldn't read camera '{name}'") == 1, s.text())
    s.command("framerate", "Framerate is set to")
    check(s.close_window() == 0, "window close did not end with status 0")


def make_clip(folder):
    """A 32 x 24 clip of 8 pictures at 25 a second, stored losslessly: picture n is red n x 32."""
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                    "color=c=black:s=32x24:r=25:d=0.32", "-vf", "geq=r='N*32':g=128:b=64",
                    "-c:v", "libx264rgb", "-qp", "0", "clip.mp4"], cwd=folder, check=True)


def frame_reds(video):
    """The mean red of every frame of a video."""
    data = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-vf", "scale=1:1:flags=area",
                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          capture_output=True, check=True).stdout
    return list(data[0::3])


def test_a_video_texture_follows_the_captured_frames(paths, folder):
    """A clip decoded by ffmpeg.exe: each captured frame shows its own picture, looping. (The
    loop's second run of ffmpeg.exe once waited for the end of the capture's encoder, which had
    inherited the first run's pipe.)"""
    make_clip(folder)
    shutil.copy(paths.ffmpeg_exe, os.path.join(folder, "ffmpeg.exe"))
    with open(os.path.join(folder, "clip.glsl"), "w") as f:
        f.write(shader_text("uniform sampler2D tex;\n", "gl_FragColor = texture(tex, uv);"))
    s = start(paths.test_exe, folder)
    small_window(s)
    # Two frames a picture: the clip runs at 25 a second.
    s.command("framerate 50", "Framerate is set to 50")
    s.command("shader 0 clip.glsl", "Pass 0 is using shader 'clip.glsl'.\n")
    s.command('options 0 {tex:{file:"clip.mp4",filter:"nearest"}}', "Options: ")
    # 20 frames are 10 pictures: the 8 of the clip, then its first two again.
    s.command("capture 20", "Done capturing!.\n", timeout=300)
    check(s.close_window() == 0, "window close did not end with status 0")
    reds = frame_reds(os.path.join(folder, "video.mp4"))
    pictures = [round(red / 32) for red in reds]
    check(pictures == [i // 2 % 8 for i in range(20)],
          f"pictures {pictures} (reds {reds}); output:\n{s.text()}")


def frame_hashes(video):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-f", "framemd5", "-"],
                         capture_output=True, text=True, check=True).stdout
    return [line.rsplit(",", 1)[1].strip() for line in out.splitlines() if not line.startswith("#")]


# Red: Knobs.x from OSC; green and blue: the pointer's place, 0 to 1 across the window.
PERFORMANCE_SHADER = ("layout(std140) uniform Knobs { vec4 k; };\n",
                      "gl_FragColor = vec4(k.x, mouse * 0.5 + 0.5, 1.0);")


def capture_performance(session, frames):
    small_window(session)
    session.command("shader 0 performance.glsl", "Pass 0 is using shader 'performance.glsl'.\n")
    return session.command(f"capture {frames}", f"Capturing {frames} frames of video(mp4)")


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True,
                          timeout=COMMAND_TIMEOUT).stdout


def test_a_replayed_performance_captures_the_same_frames(paths, folder):
    """OSC values and pointer moves (through the X server, as wine passes them on) recorded while
    a capture runs, replayed into a second capture without them."""
    with open(os.path.join(folder, "performance.glsl"), "w") as f:
        f.write(shader_text(*PERFORMANCE_SHADER))
    shutil.copy(paths.ffmpeg_exe, os.path.join(folder, "ffmpeg.exe"))
    port = osc_port(2)
    s = start(paths.test_exe, folder, ["--osc", str(port), "--record", "take.rec", "console"])
    check(s.wait_for(f"Listening for OSC on 127.0.0.1:{port}.\n"), s.text())
    window = xdotool("search", "--name", "Glimmerbox").split()
    check(len(window) == 1, f"windows named Glimmerbox: {window}")
    capture_performance(s, 40)
    osc = OscSender(port)
    try:
        for i in range(400):
            if "Done capturing!." in s.text():
                break
            osc.send(osc_message("/Knobs/0", [(i % 17) / 16]))
            if i % 2:
                xdotool("mousemove", "--window", window[0], str(4 + i * 7 % 56),
                        str(4 + i * 5 % 40))
            time.sleep(0.007 + i % 5 * 0.004)
    finally:
        osc.close()
    check(s.wait_for("Done capturing!.\n", 300), s.text())
    check(s.close_window() == 0, "window close did not end with status 0")
    live = frame_hashes(os.path.join(folder, "video.mp4"))
    check(len(live) == 40 and len(set(live)) >= 3, f"the performance does not show: {live}")
    with open(os.path.join(folder, "take.rec"), encoding="utf-8") as f:
        recording = f.read()
    check(recording.startswith("glimmerbox recording 1\n") and " osc Knobs 0 " in recording
          and " pointer " in recording, recording[:400])

    os.remove(os.path.join(folder, "video.mp4"))
    s = start(paths.test_exe, folder, ["--replay", "take.rec", "console"])
    capture_performance(s, 40)
    check(s.wait_for("Done capturing!.\n", 300), s.text())
    check(s.close_window() == 0, "window close did not end with status 0")
    check(frame_hashes(os.path.join(folder, "video.mp4")) == live, "the replay drew other frames")


def x_window_size(*which):
    """Width and height of an X window (xwininfo's choice: -root, -name TITLE)."""
    out = subprocess.run(["xwininfo", *which], capture_output=True, text=True).stdout
    sizes = re.findall(r"^\s*(Width|Height): (\d+)$", out, re.M)
    check(len(sizes) == 2, f"xwininfo: {out}")
    return int(sizes[0][1]), int(sizes[1][1])


def test_full_screen_covers_the_display_and_captures_take_its_size(paths, folder):
    with open(os.path.join(folder, "red.glsl"), "w") as f:
        f.write(shader_text("", RED_SHADER_BODY))
    s = start(paths.test_exe, folder, ["--fullscreen", "console"])
    s.command("shader 0 red.glsl", "Pass 0 is using shader 'red.glsl'.\n")
    view = s.command("view", "View is full screen on display 0, ")
    width, height = (int(v) for v in re.search(r"display 0, (\d+) x (\d+)\.", view).groups())
    screen = x_window_size("-root")
    check((width, height) == screen, f"view {width} x {height} on a screen of {screen}")
    check(x_window_size("-name", "Glimmerbox") == screen, "the window does not cover the screen")
    image = capture_still(s)
    check(image[:2] == (width, height), f"capture size {image[:2]}")
    check(pixel(image, width - 1, height - 1) == (255, 0, 0, 255), "the corner is not drawn")
    small_window(s)
    s.command("view full 7", "There is no display 7 (the displays are 0 to 0).\n")
    s.command("view window", "View is a window, 64 x 48.\n")
    check(capture_still(s)[:2] == (64, 48), "the window did not come back at its size")
    check(s.close_window() == 0, "window close did not end with status 0")


TESTS = [v for k, v in list(globals().items()) if k.startswith("test_")]


class Paths:
    def __init__(self, argv):
        self.test_exe, self.user_exe, self.ffmpeg_exe = (os.path.abspath(a) for a in argv[:3])


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    paths = Paths(sys.argv[1:])
    chosen = sys.argv[4:]
    failed = []
    for test in TESTS:
        if chosen and test.__name__ not in chosen:
            continue
        folder = tempfile.mkdtemp(prefix="glimmerbox-e2e-")
        started = time.monotonic()
        try:
            test(paths, folder)
            print(f"[ OK ] {test.__name__} ({time.monotonic() - started:.0f} s)", flush=True)
            shutil.rmtree(folder, ignore_errors=True)
        except Exception as error:  # a failed check, or a tool that could not run
            failed.append(test.__name__)
            print(f"[FAIL] {test.__name__}: {error} (folder kept: {folder})", flush=True)
        for session in SESSIONS:
            if session.process.poll() is None:
                session.process.kill()
            session.stop()
        SESSIONS.clear()
    print(f"{len(failed)} failed" if failed else "all end-to-end tests passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
