// PNG files of every colour type and bit depth for the reader's tests, written with libpng
// directly, and an independent decoder (ffmpeg) to say what each should look like.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One kind of PNG file: its colour type and bit depth as libpng names them, interlacing, and
// whether it carries a transparency chunk.
struct PngSampleKind {
    const char* name;  // for test traces
    int color_type;    // PNG_COLOR_TYPE_*
    int bit_depth;     // 1, 2, 4, 8 or 16, as the colour type allows
    bool interlaced;   // Adam7
    bool transparency; // a tRNS chunk: palette alphas, or one transparent grey or RGB value
    uint32_t channels; // what the reader must deliver: 1 grey, 3 RGB, 4 RGBA
};

// Every colour type at every bit depth it allows, with and without a transparency chunk where the
// type can have one, and interlaced variants.
const std::vector<PngSampleKind>& png_sample_kinds();

// A width x height picture of that kind with pseudo-random samples, encoded. Every palette entry
// and both extreme sample values occur; a transparency chunk on grey or RGB names the colour of
// the top row's third pixel, which occurs several times more.
std::string png_sample_encode(const PngSampleKind& kind, uint32_t width, uint32_t height);

// The picture in `png_bytes` as ffmpeg decodes it to `pixel_format` ("rgba", "rgba64be"), top row
// first; empty when ffmpeg fails or is missing. `scratch_path` is a file the call may write.
std::vector<uint8_t> png_sample_decode_with_ffmpeg(const std::string& png_bytes,
                                                   const char* pixel_format,
                                                   const std::string& scratch_path);

// What a reader that expands to 8 bits must deliver for the picture, as RGBA, top row first, from
// ffmpeg's decoding: 16-bit samples decoded whole and rounded to the nearest 8-bit value (ffmpeg's
// own 16 to 8-bit conversion is not the nearest value), and for grey below 8 bits, whose
// transparency chunk ffmpeg ignores, alpha 0 wherever the grey is the one the chunk names. Empty
// when ffmpeg fails.
std::vector<uint8_t> png_sample_expected_rgba(const PngSampleKind& kind,
                                              const std::string& png_bytes,
                                              const std::string& scratch_path);
