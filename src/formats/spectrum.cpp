#include "formats/spectrum.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

void spectrum_reset(Spectrum* spectrum) {
    memset(spectrum->block, 0, sizeof(spectrum->block));
}

// Half the mean of each of the 64 slices of the chunk. Slice bounds use 64-bit products so that
// no sample rate can overflow them; an empty slice gives 0.
static void spectrum_bins(const float* chunk, uint32_t chunk_length, float* bins) {
    for (uint32_t k = 0; k < AUDIO_BINS; k++) {
        uint32_t a = static_cast<uint32_t>(uint64_t{k} * chunk_length / AUDIO_BINS);
        uint32_t b = static_cast<uint32_t>(uint64_t{k + 1} * chunk_length / AUDIO_BINS);
        if (b == a) {
            bins[k] = 0.0f;
            continue;
        }
        float sum = 0.0f;
        for (uint32_t i = a; i < b; i++)
            sum += chunk[i];
        bins[k] = 0.5f * sum / static_cast<float>(b - a);
    }
}

// One smoothing across coefficients: component `to` of every entry from component `from`.
static void spectrum_smooth(float* block, uint32_t from, uint32_t to) {
    float p[AUDIO_BINS];
    for (uint32_t k = 0; k < AUDIO_BINS; k++)
        p[k] = block[4 * k + from];
    const float third = 1.0f / 3.0f;
    block[to] = 0.5f * (p[0] + p[1]);
    for (uint32_t k = 1; k + 1 < AUDIO_BINS; k++) {
        block[4 * k + to] = (p[k - 1] + p[k] + p[k + 1]) * third;
    }
    block[4 * (AUDIO_BINS - 1) + to] = 0.5f * (p[AUDIO_BINS - 2] + p[AUDIO_BINS - 1]);
}

void spectrum_analyse(Spectrum* spectrum, const float* chunk, uint32_t chunk_length) {
    float c[AUDIO_BINS];
    spectrum_bins(chunk, chunk_length, c);
    dct64_scaled(spectrum, c);
    float* block = spectrum->block;
    for (uint32_t k = 0; k < AUDIO_BINS; k++) {
        float weighted = 10.0f * static_cast<float>(k + 1) * std::fabs(c[k]);
        block[4 * k] = 0.8f * block[4 * k] + 0.2f * std::log10(1.0f + weighted);
    }
    spectrum_smooth(block, 0, 1);
    spectrum_smooth(block, 1, 2);
    spectrum_smooth(block, 2, 3);
}

void spectrum_decay(Spectrum* spectrum) {
    for (float& value : spectrum->block)
        value *= 0.5f;
}

void dct64_scaled(Spectrum* spectrum, float* values) {
    if (!spectrum->scratch) {
        spectrum->scratch = static_cast<float*>(malloc(AUDIO_BINS * sizeof(float)));
    }
    // Without heap memory the transform still runs, on the stack.
    float local[AUDIO_BINS];
    float* scratch = spectrum->scratch ? spectrum->scratch : local;
    memcpy(scratch, values, AUDIO_BINS * sizeof(float));
    dct_lee(scratch, values, AUDIO_BINS);
    for (uint32_t k = 0; k < AUDIO_BINS; k++)
        values[k] = scratch[k] * 0.03125f;
}

void dct_lee(float* v, float* t, uint32_t n) {
    // A single value is its own transform; stopping here also keeps a bad n from recursing forever.
    if (n < 2) return;
    uint32_t h = n / 2;
    double step = std::numbers::pi / n;
    for (uint32_t i = 0; i < h; i++) {
        float a = v[i];
        float b = v[n - 1 - i];
        float cosine = static_cast<float>(std::cos((i + 0.5) * step));
        t[i] = a + b;
        t[h + i] = (a - b) * 0.5f / cosine;
    }
    if (h != 1) {
        dct_lee(t, v, h);
        dct_lee(t + h, v + h, h);
    }
    for (uint32_t i = 0; i + 1 < h; i++) {
        v[2 * i] = t[i];
        v[2 * i + 1] = t[h + i] + t[h + i + 1];
    }
    v[n - 2] = t[h - 1];
    v[n - 1] = t[n - 1];
}

void spectrum_release(Spectrum* spectrum) {
    free(spectrum->scratch);
    spectrum->scratch = nullptr;
}
