// The audio spectrum that shaders read from AudioBlock.
//
// Every full 20-millisecond chunk of mixed audio becomes 64 values: the chunk is averaged down to
// 64 bins, run through a 64-point DCT-II, put on a log scale that weighs higher coefficients more,
// smoothed over time (x), then smoothed three more times across neighbouring coefficients (y, z,
// w). Silence halves every value.
//
// The analysis only changes the in-memory copy of the block; the frame uploads it.
#pragma once

#include <cstdint>

inline constexpr uint32_t AUDIO_BINS = 64;                     // cosine coefficients
inline constexpr uint32_t AUDIO_BLOCK_FLOATS = AUDIO_BINS * 4; // one vec4 per coefficient
inline constexpr uint32_t AUDIO_BLOCK_BYTES = AUDIO_BLOCK_FLOATS * 4;

// The state of the analysis. All zeros is a valid fresh record.
struct Spectrum {
    // The copy of AudioBlock in std140 layout: entry k is block[4k .. 4k+3] = (x, y, z, w) of
    // coefficient k. The frame uploads it whole after every change.
    float block[AUDIO_BLOCK_FLOATS];
    float* scratch; // 64 floats of transform work space; malloc'd at first use, owned, kept
};
static_assert(sizeof(Spectrum::block) == 1024);

// Sets every value of the block copy to zero. The scratch array is kept.
void spectrum_reset(Spectrum* spectrum);

// Analyses one full chunk of `chunk_length` mixed samples into the block copy: bins, transform,
// log scale with time smoothing into x, then y, z and w across coefficients. Bins that hold no
// sample (fewer than 64 samples, i.e. a rate below 3200 Hz) count as 0.
void spectrum_analyse(Spectrum* spectrum, const float* chunk, uint32_t chunk_length);

// Halves all 256 values of the block copy: one silent packet.
void spectrum_decay(Spectrum* spectrum);

// Replaces 64 values by their DCT-II scaled by 1/32, using the spectrum's scratch array.
void dct64_scaled(Spectrum* spectrum, float* values);

// The unnormalised DCT-II of `v` in place (B. G. Lee's recursive algorithm): v[k] becomes
// sum over j of v[j] * cos(pi * (j + 1/2) * k / n). `n` is a power of two; `t` holds n floats of
// work space whose contents are lost. Single precision, with each cosine taken in double.
void dct_lee(float* v, float* t, uint32_t n);

// Frees the scratch array; the record may be used again afterwards.
void spectrum_release(Spectrum* spectrum);
