#include "frame/capture_pixels.h"

#include <gtest/gtest.h>
#include <vector>

// One RGBA pixel per entry, so that a mix-up of rows or columns shows which pixel went where.
static std::vector<uint32_t> frame_of(uint32_t width, uint32_t height) {
    return std::vector<uint32_t>(size_t(width) * height, 0xdeadbeefu);
}

static uint8_t* bytes(std::vector<uint32_t>& frame) {
    return reinterpret_cast<uint8_t*>(frame.data());
}

TEST(CapturePixels, EvenSizes) {
    EXPECT_EQ(capture_pixels_even(1), 2u);
    EXPECT_EQ(capture_pixels_even(2), 2u);
    EXPECT_EQ(capture_pixels_even(101), 102u);
    EXPECT_EQ(capture_pixels_even(800), 800u);
}

TEST(CapturePixels, PaddingRepeatsTheLastColumnAndTheBottomRow) {
    const struct { uint32_t width, height; } sizes[] = {{3, 3}, {3, 2}, {2, 3}, {4, 2}, {1, 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        uint32_t padded_width = capture_pixels_even(size.width);
        uint32_t padded_height = capture_pixels_even(size.height);
        std::vector<uint32_t> frame = frame_of(padded_width, padded_height);
        uint32_t first_row = padded_height - size.height;
        // The picture, as it was read: pixel (x, y) from its bottom-left holds 100 y + x.
        for (uint32_t y = 0; y < size.height; y++)
            for (uint32_t x = 0; x < size.width; x++)
                frame[(first_row + y) * padded_width + x] = 100 * y + x;
        capture_pixels_pad(bytes(frame), size.width, size.height, padded_width, padded_height);
        for (uint32_t row = 0; row < padded_height; row++)
            for (uint32_t x = 0; x < padded_width; x++) {
                uint32_t y = row < first_row ? 0 : row - first_row; // padding: the bottom row
                uint32_t source_x = x < size.width ? x : size.width - 1;
                EXPECT_EQ(frame[row * padded_width + x], 100 * y + source_x)
                    << "row " << row << ", column " << x;
            }
    }
}

TEST(CapturePixels, OnlyPureGreenWithinTheSimilarityIsKeyedAndOtherAlphaStays) {
    // Sums of squared differences from 0x00ff00 of 19 or less are within 0.01.
    const struct {
        uint8_t r, g, b, a, keyed_alpha;
    } cases[] = {
        {0, 255, 0, 255, 0},   // the key itself
        {0, 255, 0, 128, 0},   // already translucent: keyed all the same
        {3, 252, 1, 255, 0},   // 9 + 9 + 1 = 19: at the edge
        {4, 254, 1, 255, 0},   // 16 + 1 + 1 = 18
        {4, 253, 1, 200, 200}, // 16 + 4 + 1 = 21: just outside, keeps its alpha
        {0, 250, 0, 255, 255}, // 25
        {255, 0, 0, 128, 128}, // far away: keeps its alpha
        {0, 0, 0, 0, 0},       // transparent black stays transparent
        {255, 255, 255, 77, 77},
    };
    std::vector<uint8_t> pixels;
    for (const auto& c : cases)
        pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
    capture_pixels_key_green(pixels.data(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        EXPECT_EQ(pixels[i * 4 + 3], c.keyed_alpha);
        // Colours are left as they are.
        EXPECT_EQ(pixels[i * 4 + 0], c.r);
        EXPECT_EQ(pixels[i * 4 + 1], c.g);
        EXPECT_EQ(pixels[i * 4 + 2], c.b);
    }
}
