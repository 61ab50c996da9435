// Reload latency of the real binary at 50 frames per second: from the moment an editor's save
// has completed to the first presented frame that shows the change, for each way editors save.
// The window's centre pixel is read from the X server (the presented picture itself), polled
// every millisecond. Run under Xvfb (or any X display); prints figures, never fails.
#include "support/process.h"
#include "support/session.h"
#include "support/temp_dir.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const int bench_saves = 25; // per style

std::string colour_shader(bool blue) {
    return test_shader("", blue ? "gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0);"
                                : "gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);");
}

// The Glimmerbox window: the largest mapped top-level window.
Window find_window(Display* display) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    int best = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count; i++) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        int area = attributes.width * attributes.height;
        if (attributes.map_state == IsViewable && area > best) {
            best = area;
            found = children[i];
        }
    }
    if (children) XFree(children);
    return found;
}

// Whether the window's centre pixel is blue (true) or red (false); -1 when unreadable.
int centre_is_blue(Display* display, Window window, int width, int height) {
    XImage* image = XGetImage(display, window, width / 2, height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    int blue = static_cast<int>(pixel & image->blue_mask ? 1 : 0);
    int red = static_cast<int>(pixel & image->red_mask ? 1 : 0);
    if (blue == red) return -1;
    return blue;
}

void save(const TempDir& dir, const std::string& text, int style) {
    std::string path = dir.file("pass.glsl");
    if (style == 0) {
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        out << text;
    } else if (style == 1) {
        dir.write("pass.glsl.swp", text);
        std::filesystem::rename(path + ".swp", path);
    } else {
        std::filesystem::remove(path);
        dir.write("pass.glsl", text);
    }
}

} // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        printf("reload_bench: no X display (run under xvfb-run)\n");
        return 0;
    }
    TempDir dir;
    dir.write("pass.glsl", colour_shader(false));
    ChildProcess program(GLIMMERBOX_BINARY, {}, dir.path());
    if (!program.wait_for(glimmerbox_banner)) {
        printf("reload_bench: the program did not start\n");
        return 0;
    }
    program.send("framerate 50");
    program.send("shader 0 pass.glsl");
    program.send("render start");
    program.wait_for("Rendering: On");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Window window = find_window(display);
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(display, window, &attributes)) {
        printf("reload_bench: no window found\n");
        return 0;
    }

    const char* styles[] = {"written in place", "temporary file renamed over it",
                            "deleted and made again"};
    bool blue = false;
    printf("Reload latency at 50 fps (save complete -> first presented frame showing it), %d "
           "saves each, ms:\n",
           bench_saves);
    for (int style = 0; style < 3; style++) {
        std::vector<double> figures;
        for (int i = 0; i < bench_saves; i++) {
            blue = !blue;
            save(dir, colour_shader(blue), style);
            Clock::time_point saved = Clock::now();
            double elapsed = -1;
            while (Clock::now() - saved < std::chrono::seconds(5)) {
                if (centre_is_blue(display, window, attributes.width, attributes.height) ==
                    int(blue)) {
                    elapsed =
                        std::chrono::duration<double, std::milli>(Clock::now() - saved).count();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (elapsed >= 0) figures.push_back(elapsed);
            // A pause of varying length, so saves fall at every point of the frame period.
            std::this_thread::sleep_for(std::chrono::milliseconds(150 + (i * 37) % 100));
        }
        std::sort(figures.begin(), figures.end());
        if (figures.empty()) {
            printf("  %-32s no change seen\n", styles[style]);
            continue;
        }
        auto at = [&](double q) { return figures[size_t(q * double(figures.size() - 1))]; };
        printf("  %-32s min %6.1f  median %6.1f  p90 %6.1f  max %6.1f  (%zu of %d seen)\n",
               styles[style], figures.front(), at(0.5), at(0.9), figures.back(), figures.size(),
               bench_saves);
    }
    program.terminate();
    XCloseDisplay(display);
    return 0;
}
