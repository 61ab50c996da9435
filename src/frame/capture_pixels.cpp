#include "frame/capture_pixels.h"

#include <cstring>

void capture_pixels_pad(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t padded_width,
                        uint32_t padded_height) {
    if (width == 0 || height == 0 || padded_width < width || padded_height < height) return;
    size_t row_bytes = size_t(padded_width) * 4;
    uint32_t first_row = padded_height - height; // the picture's bottom row
    if (padded_width > width) {
        for (uint32_t y = first_row; y < padded_height; y++) {
            uint8_t* row = pixels + y * row_bytes;
            for (uint32_t x = width; x < padded_width; x++)
                memcpy(row + size_t(x) * 4, row + size_t(width - 1) * 4, 4);
        }
    }
    for (uint32_t y = 0; y < first_row; y++)
        memcpy(pixels + y * row_bytes, pixels + size_t(first_row) * row_bytes, row_bytes);
}

bool capture_pixels_is_key(uint8_t red, uint8_t green, uint8_t blue) {
    // sqrt((dr² + dg² + db²) / (3 · 255²)) <= 0.01, in whole numbers: the sum of squares may be
    // at most 0.0001 · 195075 = 19.5075.
    int dr = red, dg = int(green) - 255, db = blue;
    return dr * dr + dg * dg + db * db <= 19;
}

void capture_pixels_key_green(uint8_t* pixels, size_t pixel_count) {
    for (size_t i = 0; i < pixel_count; i++) {
        uint8_t* p = pixels + i * 4;
        // Most pixels are far from green: one cheap test rules them out.
        if (p[1] < 251) continue;
        if (capture_pixels_is_key(p[0], p[1], p[2])) p[3] = 0;
    }
}
