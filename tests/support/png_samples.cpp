#include "support/png_samples.h"

#include <cstdio>
#include <cstdlib>
#include <png.h>

const std::vector<PngSampleKind>& png_sample_kinds() {
    const int grey = PNG_COLOR_TYPE_GRAY, grey_alpha = PNG_COLOR_TYPE_GRAY_ALPHA,
              rgb = PNG_COLOR_TYPE_RGB, rgba = PNG_COLOR_TYPE_RGBA,
              palette = PNG_COLOR_TYPE_PALETTE;
    static const std::vector<PngSampleKind> kinds = {
        {"grey 1", grey, 1, false, false, 1},
        {"grey 2", grey, 2, false, false, 1},
        {"grey 4", grey, 4, false, false, 1},
        {"grey 8", grey, 8, false, false, 1},
        {"grey 16", grey, 16, false, false, 1},
        {"grey 1 transparent", grey, 1, false, true, 4},
        {"grey 4 transparent", grey, 4, false, true, 4},
        {"grey 8 transparent", grey, 8, false, true, 4},
        {"grey 16 transparent", grey, 16, false, true, 4},
        {"rgb 8", rgb, 8, false, false, 3},
        {"rgb 16", rgb, 16, false, false, 3},
        {"rgb 8 transparent", rgb, 8, false, true, 4},
        {"rgb 16 transparent", rgb, 16, false, true, 4},
        {"palette 1", palette, 1, false, false, 3},
        {"palette 2", palette, 2, false, false, 3},
        {"palette 4", palette, 4, false, false, 3},
        {"palette 8", palette, 8, false, false, 3},
        {"palette 1 transparent", palette, 1, false, true, 4},
        {"palette 2 transparent", palette, 2, false, true, 4},
        {"palette 4 transparent", palette, 4, false, true, 4},
        {"palette 8 transparent", palette, 8, false, true, 4},
        {"grey-alpha 8", grey_alpha, 8, false, false, 4},
        {"grey-alpha 16", grey_alpha, 16, false, false, 4},
        {"rgba 8", rgba, 8, false, false, 4},
        {"rgba 16", rgba, 16, false, false, 4},
        {"interlaced grey 2", grey, 2, true, false, 1},
        {"interlaced grey 16", grey, 16, true, false, 1},
        {"interlaced rgb 8 transparent", rgb, 8, true, true, 4},
        {"interlaced palette 4 transparent", palette, 4, true, true, 4},
        {"interlaced palette 8", palette, 8, true, false, 3},
        {"interlaced grey-alpha 8", grey_alpha, 8, true, false, 4},
        {"interlaced rgba 16", rgba, 16, true, false, 4},
    };
    return kinds;
}

// A fixed pseudo-random sequence (a 32-bit LCG), so every run builds the same files.
static uint32_t png_sample_next(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

// Writes `value` of `bits` bits at sample position `index` of a packed row, most significant
// sample first as the format packs them; 16-bit samples are big-endian.
static void png_sample_put(std::vector<uint8_t>* row, uint32_t index, int bits, uint32_t value) {
    if (bits == 16) {
        (*row)[2 * index] = uint8_t(value >> 8);
        (*row)[2 * index + 1] = uint8_t(value);
    } else if (bits == 8) {
        (*row)[index] = uint8_t(value);
    } else {
        uint32_t bit = index * uint32_t(bits);
        int shift = 8 - bits - int(bit % 8);
        (*row)[bit / 8] = uint8_t((*row)[bit / 8] | (value << shift));
    }
}

static int png_sample_channels(int color_type) {
    switch (color_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGBA:
        return 4;
    default:
        return 1; // grey, palette index
    }
}

static void png_sample_write_to_memory(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

std::string png_sample_encode(const PngSampleKind& kind, uint32_t width, uint32_t height) {
    const int channels = png_sample_channels(kind.color_type);
    const uint32_t max_value = (1u << kind.bit_depth) - 1;
    const bool palette = kind.color_type == PNG_COLOR_TYPE_PALETTE;
    const uint32_t entries = palette ? (kind.bit_depth == 8 ? 200 : max_value + 1) : 0;
    uint32_t state = uint32_t(kind.color_type * 100 + kind.bit_depth);

    // The samples, pixel by pixel, top row first; the first pixels hold the extremes and the
    // colour a transparency chunk names, which appears again further on.
    std::vector<uint32_t> samples(size_t(width) * height * channels);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] =
            palette ? png_sample_next(&state) % entries : png_sample_next(&state) & max_value;
    for (int c = 0; c < channels; c++) {
        samples[size_t(c)] = 0;
        samples[size_t(channels + c)] = palette ? entries - 1 : max_value;
        for (size_t pixel = 5; pixel < size_t(width) * height; pixel += 7)
            samples[pixel * channels + size_t(c)] = samples[size_t(2 * channels + c)];
    }
    if (palette)
        for (uint32_t i = 0; i < entries && i < samples.size(); i++)
            samples[samples.size() - 1 - i] = i;

    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error recovery: these pictures are valid by construction, and libpng aborts otherwise.
    png_set_write_fn(png, &bytes, png_sample_write_to_memory, nullptr);
    png_set_IHDR(png, info, width, height, kind.bit_depth, kind.color_type,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours(entries);
    std::vector<png_byte> alphas;
    for (png_color& colour : colours)
        colour = png_color{png_byte(png_sample_next(&state)), png_byte(png_sample_next(&state)),
                           png_byte(png_sample_next(&state))};
    if (palette) png_set_PLTE(png, info, colours.data(), int(entries));
    if (kind.transparency && palette) {
        // Fewer alphas than entries: the entries past the chunk are opaque.
        alphas.resize(entries / 2 + 1);
        for (size_t i = 0; i < alphas.size(); i++)
            alphas[i] = png_byte(i == 0 ? 0 : i == 1 ? 255 : png_sample_next(&state));
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    } else if (kind.transparency) {
        png_color_16 key = {};
        key.gray = png_uint_16(samples[size_t(2 * channels)]);
        key.red = key.gray;
        if (channels == 3) {
            key.green = png_uint_16(samples[size_t(2 * channels + 1)]);
            key.blue = png_uint_16(samples[size_t(2 * channels + 2)]);
        }
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);

    size_t row_bytes = (size_t(width) * channels * size_t(kind.bit_depth) + 7) / 8;
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(row_bytes));
    std::vector<png_bytep> row_pointers(height);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t i = 0; i < width * uint32_t(channels); i++)
            png_sample_put(&rows[y], i, kind.bit_depth, samples[size_t(y) * width * channels + i]);
        row_pointers[y] = rows[y].data();
    }
    png_write_image(png, row_pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

std::vector<uint8_t> png_sample_decode_with_ffmpeg(const std::string& png_bytes,
                                                   const char* pixel_format,
                                                   const std::string& scratch_path) {
    std::vector<uint8_t> rgba;
    FILE* file = fopen(scratch_path.c_str(), "wb");
    if (!file) return rgba;
    bool written = fwrite(png_bytes.data(), 1, png_bytes.size(), file) == png_bytes.size();
    if (fclose(file) != 0 || !written) return rgba;
#ifdef _WIN32
    // The command shell: double quotes, NUL, and a binary pipe.
    std::string command = "ffmpeg -nostdin -v error -i \"" + scratch_path + "\" -pix_fmt " +
                          pixel_format + " -f rawvideo - 2>NUL";
    FILE* pipe = _popen(command.c_str(), "rb");
#else
    std::string command = "ffmpeg -nostdin -v error -i '" + scratch_path + "' -pix_fmt " +
                          pixel_format + " -f rawvideo - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
#endif
    if (!pipe) return rgba;
    uint8_t buffer[16384];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        rgba.insert(rgba.end(), buffer, buffer + got);
#ifdef _WIN32
    if (_pclose(pipe) != 0) rgba.clear();
#else
    if (pclose(pipe) != 0) rgba.clear();
#endif
    return rgba;
}

std::vector<uint8_t> png_sample_expected_rgba(const PngSampleKind& kind,
                                              const std::string& png_bytes,
                                              const std::string& scratch_path) {
    if (kind.bit_depth != 16) {
        std::vector<uint8_t> rgba = png_sample_decode_with_ffmpeg(png_bytes, "rgba", scratch_path);
        bool low_grey = kind.color_type == PNG_COLOR_TYPE_GRAY && kind.bit_depth < 8;
        if (low_grey && kind.transparency && rgba.size() >= 12) {
            uint8_t key = rgba[8]; // the third pixel's grey
            for (size_t i = 0; i < rgba.size(); i += 4)
                rgba[i + 3] = rgba[i] == key ? 0 : 255;
        }
        return rgba;
    }
    std::vector<uint8_t> wide = png_sample_decode_with_ffmpeg(png_bytes, "rgba64be", scratch_path);
    std::vector<uint8_t> rgba(wide.size() / 2);
    for (size_t i = 0; i < rgba.size(); i++) {
        uint32_t value = uint32_t(wide[2 * i]) << 8 | wide[2 * i + 1];
        rgba[i] = uint8_t((value * 255 + 32767) / 65535);
    }
    return rgba;
}
