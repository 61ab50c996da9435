// What the X server shows in a program's window, for the end-to-end tests: the window is found by
// the start of its title and read with XGetImage, as a user would see it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct XWindowPicture {
    uint32_t width = 0;          // pixels across the window
    uint32_t height = 0;         // pixel rows
    std::vector<uint8_t> pixels; // RGB, 3 bytes a pixel, bottom row first like a capture
    std::string title;           // the window's title when it was read
};

// Reads the first top-level window on the display whose title starts with `title_prefix`.
// False when there is no display or no such window.
bool x_window_read(const std::string& title_prefix, XWindowPicture* picture);

// Reads only the title of that window; empty when there is none.
std::string x_window_title(const std::string& title_prefix);
