#include "support/x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstring>

// Depth-first search of the window tree for a title that starts with `prefix`.
static Window x_window_find(Display* display, Window window, const std::string& prefix,
                            std::string* title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        bool match = strncmp(name, prefix.c_str(), prefix.size()) == 0;
        if (match) *title = name;
        XFree(name);
        if (match) return window;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; i++)
        found = x_window_find(display, children[i], prefix, title);
    if (children) XFree(children);
    return found;
}

static bool x_window_read_display(Display* display, const std::string& title_prefix,
                                  XWindowPicture* picture, bool with_pixels) {
    Window window =
        x_window_find(display, DefaultRootWindow(display), title_prefix, &picture->title);
    if (!window) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    picture->width = uint32_t(attributes.width);
    picture->height = uint32_t(attributes.height);
    if (!with_pixels) return true;
    XImage* image =
        XGetImage(display, window, 0, 0, picture->width, picture->height, AllPlanes, ZPixmap);
    if (!image) return false;
    picture->pixels.resize(size_t(picture->width) * picture->height * 3);
    for (uint32_t y = 0; y < picture->height; y++) {
        uint8_t* row = &picture->pixels[size_t(picture->height - 1 - y) * picture->width * 3];
        for (uint32_t x = 0; x < picture->width; x++) {
            unsigned long pixel = XGetPixel(image, int(x), int(y));
            row[x * 3 + 0] = uint8_t(pixel >> 16);
            row[x * 3 + 1] = uint8_t(pixel >> 8);
            row[x * 3 + 2] = uint8_t(pixel);
        }
    }
    XDestroyImage(image);
    return true;
}

bool x_window_read(const std::string& title_prefix, XWindowPicture* picture) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool found = x_window_read_display(display, title_prefix, picture, true);
    XCloseDisplay(display);
    return found;
}

std::string x_window_title(const std::string& title_prefix) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return "";
    XWindowPicture picture;
    bool found = x_window_read_display(display, title_prefix, &picture, false);
    XCloseDisplay(display);
    return found ? picture.title : "";
}
