#include "control/png.h"

#include "support/portable.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>

// PNG files for the tests are made here with libpng directly, top row first as the format
// stores them, so the reader is checked against an independent writer.
struct PngSpec {
    uint32_t width, height;
    int bit_depth;
    int color_type;
    int interlace;
    std::vector<uint8_t> top_down; // packed rows, top row first
    int palette_size;              // entries of a grey ramp palette, for palette images
};

static std::string make_png(const PngSpec& spec) {
    FILE* file = portable_write_stream();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
                 spec.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(size_t(spec.palette_size));
    for (int i = 0; i < spec.palette_size; ++i)
        palette[size_t(i)] = png_color{png_byte(i * 16), png_byte(i * 8), png_byte(i * 4)};
    if (spec.palette_size > 0) png_set_PLTE(png, info, palette.data(), spec.palette_size);
    png_write_info(png, info);
    size_t row_bytes = spec.top_down.size() / spec.height;
    std::vector<png_bytep> rows;
    for (uint32_t r = 0; r < spec.height; ++r)
        rows.push_back(const_cast<png_bytep>(spec.top_down.data()) + r * row_bytes);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return portable_written_bytes(file);
}

struct ReadResult {
    bool ok;
    ImageInfo info;
    std::vector<uint8_t> pixels;
};

static ReadResult read_bytes(const std::string& bytes) {
    ReadResult result{false, {0, 0, 0}, {}};
    FILE* file = portable_read_stream(bytes);
    if (!file) return result;
    uint8_t* pixels = read_png_image(file, &result.info);
    fclose(file);
    if (!pixels) return result;
    result.ok = true;
    result.pixels.assign(pixels, pixels + size_t(result.info.width) * result.info.height *
                                              result.info.channels);
    free(pixels);
    return result;
}

static std::string write_bytes(const std::vector<uint8_t>& pixels, ImageInfo info,
                               uint8_t** row_table = nullptr) {
    FILE* file = portable_write_stream();
    write_png_image(file, pixels.data(), &info, row_table);
    return portable_written_bytes(file);
}

static std::vector<uint8_t> ramp(size_t count, uint8_t start = 1) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(start + i * 7);
    return bytes;
}

// The bytes of a top-down picture with its rows in reverse: what the reader must deliver.
static std::vector<uint8_t> bottom_up(const std::vector<uint8_t>& top_down, uint32_t height) {
    size_t row_bytes = top_down.size() / height;
    std::vector<uint8_t> out;
    for (uint32_t r = height; r-- > 0;)
        out.insert(out.end(), top_down.begin() + long(r * row_bytes),
                   top_down.begin() + long((r + 1) * row_bytes));
    return out;
}

TEST(PngRead, TwoByTwoRgbaReadsBottomRowFirst) {
    std::vector<uint8_t> top_down = ramp(16);
    ReadResult result =
        read_bytes(make_png({2, 2, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, top_down, 0}));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.info.width, 2u);
    EXPECT_EQ(result.info.height, 2u);
    EXPECT_EQ(result.info.channels, 4u);
    ASSERT_EQ(result.pixels.size(), 16u);
    // The PNG's bottom row comes first.
    EXPECT_EQ(std::vector<uint8_t>(result.pixels.begin(), result.pixels.begin() + 8),
              std::vector<uint8_t>(top_down.begin() + 8, top_down.end()));
    EXPECT_EQ(std::vector<uint8_t>(result.pixels.begin() + 8, result.pixels.end()),
              std::vector<uint8_t>(top_down.begin(), top_down.begin() + 8));
}

TEST(PngRead, EightBitColourTypesDeliverTheirChannelsAsStored) {
    struct Case {
        const char* name;
        int color_type;
        int interlace;
        uint32_t width, height, channels;
        int palette_size;
    } cases[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, 3, 2, 1, 0},
        {"grey-alpha", PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, 2, 3, 2, 0},
        {"rgb", PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, 3, 1, 3, 0},
        {"palette indices", PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, 4, 2, 1, 16},
        {"interlaced rgba", PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, 11, 9, 4, 0},
        {"interlaced palette", PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7, 9, 10, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> top_down = ramp(size_t(c.width) * c.height * c.channels);
        if (c.palette_size > 0)
            for (uint8_t& index : top_down)
                index = uint8_t(index % c.palette_size);
        ReadResult result = read_bytes(
            make_png({c.width, c.height, 8, c.color_type, c.interlace, top_down, c.palette_size}));
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.info.width, c.width);
        EXPECT_EQ(result.info.height, c.height);
        EXPECT_EQ(result.info.channels, c.channels);
        EXPECT_EQ(result.pixels, bottom_up(top_down, c.height));
    }
}

// The chunk checksum of the PNG format (CRC-32, polynomial 0xedb88320), bit by bit.
static uint32_t png_chunk_crc(const std::string& bytes, size_t start, size_t length) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = start; i < start + length; ++i) {
        crc ^= uint8_t(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

static std::string with_bytes_replaced(std::string bytes, size_t at, const std::string& with) {
    bytes.replace(at, with.size(), with);
    return bytes;
}

TEST(PngRead, RefusesWhatIsNotAnEightBitPngItCanDecode) {
    std::string good = make_png({8, 8, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, ramp(256), 0});
    size_t idat = good.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // The same file with a header claiming 60000 x 60000 RGBA pixels (14 GB).
    std::string huge = good;
    {
        png_byte size[8];
        png_save_uint_32(size, 60000);
        png_save_uint_32(size + 4, 60000);
        huge.replace(16, 8, reinterpret_cast<char*>(size), 8);
        png_byte crc[4];
        png_save_uint_32(crc, png_chunk_crc(huge, 12, 17)); // over the chunk type and its data
        huge.replace(29, 4, reinterpret_cast<char*>(crc), 4);
    }
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"16-bit rgb",
         make_png({2, 2, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, ramp(2 * 2 * 3 * 2), 0})},
        {"1-bit black and white",
         make_png({8, 2, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {0xa5, 0x5a}, 0})},
        {"4-bit palette",
         make_png({2, 2, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, {0x12, 0x30}, 4})},
        {"jpeg named .png", read_file_bytes(GLIMMERBOX_FIXTURE_DIR "/jpeg_named.png")},
        {"text", "this is not a picture at all"},
        {"signature only", good.substr(0, 8)},
        {"cut inside the image data", good.substr(0, idat + 10)},
        {"damaged image data", with_bytes_replaced(good, idat + 8, "\xff\xff\xff\xff")},
        {"header claims 14 GB", huge},
    };
    ASSERT_GT(cases[3].bytes.size(), 100u); // the JPEG fixture is there
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(read_bytes(c.bytes).ok);
    }
}

TEST(PngWrite, WriteThenReadGivesTheSameBytes) {
    for (uint32_t channels : {4u, 3u, 2u, 1u}) {
        SCOPED_TRACE(channels);
        ImageInfo info = {5, 3, channels};
        std::vector<uint8_t> pixels = ramp(size_t(5) * 3 * channels, uint8_t(channels));
        ReadResult result = read_bytes(write_bytes(pixels, info));
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.info.width, 5u);
        EXPECT_EQ(result.info.height, 3u);
        EXPECT_EQ(result.info.channels, channels);
        EXPECT_EQ(result.pixels, pixels);
    }
}

TEST(PngWrite, FileRowsAreTopDown) {
    // Bottom row first in memory: the file's first row is the buffer's last.
    std::vector<uint8_t> pixels = {10, 20, 30, 40, 50, 60};
    std::string file = write_bytes(pixels, ImageInfo{1, 2, 3});
    std::vector<uint8_t> expected_top_down = {40, 50, 60, 10, 20, 30};
    EXPECT_EQ(file,
              make_png({1, 2, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, expected_top_down, 0}));
}

TEST(PngWrite, CallersRowTableGivesTheSameFileAndIsFilled) {
    ImageInfo info = {7, 4, 4};
    std::vector<uint8_t> pixels = ramp(7 * 4 * 4);
    uint8_t* table[4] = {};
    std::string with_table = write_bytes(pixels, info, table);
    std::string without_table = write_bytes(pixels, info);
    EXPECT_FALSE(with_table.empty());
    EXPECT_EQ(with_table, without_table);
    for (size_t r = 0; r < 4; ++r)
        EXPECT_EQ(table[r], pixels.data() + (3 - r) * 7 * 4);
}

TEST(PngWrite, UnsupportedChannelCountsAndEmptyImagesWriteNothing) {
    std::vector<uint8_t> pixels = ramp(64);
    EXPECT_EQ(write_bytes(pixels, ImageInfo{2, 2, 0}), "");
    EXPECT_EQ(write_bytes(pixels, ImageInfo{2, 2, 5}), "");
    EXPECT_EQ(write_bytes(pixels, ImageInfo{0, 2, 4}), "");
    EXPECT_EQ(write_bytes(pixels, ImageInfo{2, 0, 4}), "");
}

TEST(PngRead, FuzzSeedsAndReproducersReadSafely) {
    std::filesystem::path seeds = GLIMMERBOX_FUZZ_DIR "/seeds/png";
    ASSERT_TRUE(std::filesystem::is_directory(seeds));
    int files = 0, decoded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        ReadResult result = read_bytes(read_file_bytes(entry.path().string()));
        ++files;
        if (!result.ok) continue;
        ++decoded;
        EXPECT_EQ(result.pixels.size(),
                  size_t(result.info.width) * result.info.height * result.info.channels);
    }
    EXPECT_GT(files, 0);
    EXPECT_GT(decoded, 0);
}
