// What is done to a captured frame's pixels before the encoder gets them: padding to the even
// size that 4:2:0 video needs, and keying out pure green for the transparent video. Pure
// functions on 8-bit RGBA rows, bottom row first; no GL.
#pragma once

#include <cstddef>
#include <cstdint>

// The even size at or above `size`: what a 4:2:0 encoder is given for a window of that size.
inline uint32_t capture_pixels_even(uint32_t size) {
    return size + (size & 1u);
}

// Fills the padding of a frame of `padded_width` x `padded_height` pixels whose picture of
// `width` x `height` was read into its top-left corner (rows `padded_height - height` and up,
// columns 0 to width - 1): the extra right-hand column repeats the picture's last column and the
// extra bottom row repeats its bottom row, so the padding shows no seam. The padding is at most
// one column and one row.
void capture_pixels_pad(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t padded_width,
                        uint32_t padded_height);

// Whether an RGB colour is keyed out as green: within a distance of 0.01 of 0x00ff00, measured
// as the root mean square of the three channel differences over 255.
bool capture_pixels_is_key(uint8_t red, uint8_t green, uint8_t blue);

// Makes every keyed pixel fully transparent; every other pixel keeps the alpha it has.
void capture_pixels_key_green(uint8_t* pixels, size_t pixel_count);
