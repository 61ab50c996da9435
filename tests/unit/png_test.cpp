#include "formats/png.h"

#include "support/png_samples.h"
#include "support/portable.h"
#include "support/temp_dir.h"

#include <algorithm>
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

TEST(PngRead, EightBitGreyRgbAndRgbaDeliverTheirChannelsAsStored) {
    struct Case {
        const char* name;
        int color_type;
        int interlace;
        uint32_t width, height, channels;
        int palette_size;
    } cases[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, 3, 2, 1, 0},
        {"rgb", PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, 3, 1, 3, 0},
        {"interlaced rgba", PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, 11, 9, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> top_down = ramp(size_t(c.width) * c.height * c.channels);
        ReadResult result = read_bytes(
            make_png({c.width, c.height, 8, c.color_type, c.interlace, top_down, c.palette_size}));
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.info.width, c.width);
        EXPECT_EQ(result.info.height, c.height);
        EXPECT_EQ(result.info.channels, c.channels);
        EXPECT_EQ(result.pixels, bottom_up(top_down, c.height));
    }
}

// Grey-and-alpha has no two-channel texture, so it arrives as RGBA; palette images arrive as
// their colours, never as their indices.
TEST(PngRead, GreyAlphaAndPaletteArriveAsColours) {
    ReadResult grey_alpha = read_bytes(
        make_png({2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, {10, 200, 30, 40}, 0}));
    ASSERT_TRUE(grey_alpha.ok);
    EXPECT_EQ(grey_alpha.info.channels, 4u);
    EXPECT_EQ(grey_alpha.pixels, (std::vector<uint8_t>{10, 10, 10, 200, 30, 30, 30, 40}));

    // The test palette's entry i is (16 i, 8 i, 4 i).
    ReadResult palette =
        read_bytes(make_png({2, 1, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, {1, 3}, 16}));
    ASSERT_TRUE(palette.ok);
    EXPECT_EQ(palette.info.channels, 3u);
    EXPECT_EQ(palette.pixels, (std::vector<uint8_t>{16, 8, 4, 48, 24, 12}));
}

// Every colour type at every bit depth, with and without transparency and interlaced, reads as an
// independent decoder shows it: grey as one channel, RGB as three, anything transparent as RGBA.
TEST(PngRead, EveryColourTypeAndBitDepthMatchesAnIndependentDecoder) {
    TempDir dir;
    const uint32_t width = 13, height = 9; // odd sizes: packed rows end mid-byte
    for (const PngSampleKind& kind : png_sample_kinds()) {
        SCOPED_TRACE(kind.name);
        std::string bytes = png_sample_encode(kind, width, height);
        std::vector<uint8_t> expected = png_sample_expected_rgba(kind, bytes, dir.file("f.png"));
        ASSERT_EQ(expected.size(), size_t(width) * height * 4) << "ffmpeg could not decode it";
        ReadResult result = read_bytes(bytes);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.info.width, width);
        EXPECT_EQ(result.info.height, height);
        ASSERT_EQ(result.info.channels, kind.channels);
        // The reader's rows are bottom first; grey and RGB are opaque.
        std::vector<uint8_t> rgba;
        for (uint32_t y = height; y-- > 0;) {
            const uint8_t* row = result.pixels.data() + size_t(y) * width * kind.channels;
            for (uint32_t x = 0; x < width; x++) {
                const uint8_t* p = row + size_t(x) * kind.channels;
                if (kind.channels == 1) rgba.insert(rgba.end(), {p[0], p[0], p[0], 255});
                if (kind.channels == 3) rgba.insert(rgba.end(), {p[0], p[1], p[2], 255});
                if (kind.channels == 4) rgba.insert(rgba.end(), {p[0], p[1], p[2], p[3]});
            }
        }
        EXPECT_EQ(rgba, expected);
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

TEST(PngRead, RefusesWhatIsNotAPngItCanDecode) {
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
        {"jpeg named .png", read_file_bytes(GLIMMERBOX_FIXTURE_DIR "/jpeg_named.png")},
        {"text", "this is not a picture at all"},
        {"signature only", good.substr(0, 8)},
        {"cut inside the image data", good.substr(0, idat + 10)},
        {"damaged image data", with_bytes_replaced(good, idat + 8, "\xff\xff\xff\xff")},
        {"header claims 14 GB", huge},
    };
    ASSERT_GT(cases[0].bytes.size(), 100u); // the JPEG fixture is there
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(read_bytes(c.bytes).ok);
    }
}

// The header's size decides before any pixel is decoded: a 16384 x 16384 claim (1 GiB, within
// the byte rule) behind a few bytes of data is refused at once when the caller's limit is lower.
TEST(PngRead, AnImageWiderOrTallerThanTheCallersLimitIsRefused) {
    std::string small = make_png({3, 2, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, ramp(24), 0});
    auto with_size = [&small](uint32_t width, uint32_t height) {
        std::string bytes = small;
        png_byte size[8];
        png_save_uint_32(size, width);
        png_save_uint_32(size + 4, height);
        bytes.replace(16, 8, reinterpret_cast<char*>(size), 8);
        png_byte crc[4];
        png_save_uint_32(crc, png_chunk_crc(bytes, 12, 17));
        bytes.replace(29, 4, reinterpret_cast<char*>(crc), 4);
        return bytes;
    };
    struct Case {
        std::string bytes;
        uint32_t limit;
        bool read;
    } cases[] = {
        {small, 3, true},
        {small, 2, false},           // 3 wide
        {with_size(2, 3), 2, false}, // 3 tall
        {with_size(16384, 16384), 16383, false},
        {with_size(16384, 1), 8192, false},
    };
    for (const Case& c : cases) {
        FILE* file = portable_read_stream(c.bytes);
        ASSERT_NE(file, nullptr);
        ImageInfo info = {};
        uint8_t* pixels = read_png_image_within(file, &info, c.limit);
        fclose(file);
        EXPECT_EQ(pixels != nullptr, c.read) << "limit " << c.limit;
        if (pixels) {
            EXPECT_EQ(info.width, 3u);
        } else {
            // The header's size comes back, so the caller can say why.
            EXPECT_GT(std::max(info.width, info.height), c.limit);
        }
        free(pixels);
    }
}

// Grey-alpha reads back as RGBA, the other counts as written.
TEST(PngWrite, WriteThenReadGivesTheSameBytes) {
    for (uint32_t channels : {4u, 3u, 2u, 1u}) {
        SCOPED_TRACE(channels);
        ImageInfo info = {5, 3, channels};
        std::vector<uint8_t> pixels = ramp(size_t(5) * 3 * channels, uint8_t(channels));
        std::vector<uint8_t> expected = pixels;
        if (channels == 2) {
            expected.clear();
            for (size_t i = 0; i < pixels.size(); i += 2)
                expected.insert(expected.end(), {pixels[i], pixels[i], pixels[i], pixels[i + 1]});
        }
        ReadResult result = read_bytes(write_bytes(pixels, info));
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.info.width, 5u);
        EXPECT_EQ(result.info.height, 3u);
        EXPECT_EQ(result.info.channels, channels == 2 ? 4u : channels);
        EXPECT_EQ(result.pixels, expected);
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
