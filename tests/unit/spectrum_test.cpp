#include "formats/spectrum.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <vector>

// The DCT-II by its definition, in double.
static std::vector<double> direct_dct(const std::vector<double>& v) {
    size_t n = v.size();
    std::vector<double> out(n);
    for (size_t k = 0; k < n; k++) {
        double sum = 0.0;
        for (size_t j = 0; j < n; j++)
            sum += v[j] * std::cos(std::numbers::pi * (j + 0.5) * k / n);
        out[k] = sum;
    }
    return out;
}

// Half-mean bins of a chunk, empty bins 0, in double.
static std::vector<double> reference_bins(const std::vector<float>& chunk) {
    size_t n = chunk.size();
    std::vector<double> bins(64, 0.0);
    for (size_t k = 0; k < 64; k++) {
        size_t a = k * n / 64, b = (k + 1) * n / 64;
        if (b == a) continue;
        double sum = 0.0;
        for (size_t i = a; i < b; i++)
            sum += chunk[i];
        bins[k] = 0.5 * sum / double(b - a);
    }
    return bins;
}

static float x_of(const Spectrum& s, int k) {
    return s.block[4 * k];
}

class SpectrumTest : public ::testing::Test {
  protected:
    void TearDown() override { spectrum_release(&spectrum); }
    Spectrum spectrum{};
};

TEST(DctLee, MatchesDirectSumForRandomInputsOfEverySize) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (uint32_t n = 2; n <= 64; n *= 2) {
        for (int trial = 0; trial < 20; trial++) {
            std::vector<float> v(n), t(n);
            std::vector<double> exact(n);
            double magnitude = 0.0;
            for (uint32_t i = 0; i < n; i++) {
                v[i] = uniform(random);
                exact[i] = v[i];
                magnitude += std::fabs(v[i]);
            }
            std::vector<double> expected = direct_dct(exact);
            dct_lee(v.data(), t.data(), n);
            // Single-precision rounding over n terms, with Lee's 1/cos factors up to 2n/pi.
            double tolerance = 2e-6 * magnitude * std::log2(double(n)) + 1e-6;
            for (uint32_t k = 0; k < n; k++) {
                ASSERT_NEAR(v[k], expected[k], tolerance) << "n " << n << " k " << k;
            }
        }
    }
}

TEST(DctLee, SingleValueIsLeftAsItIs) {
    float v = 0.75f, t = 0.0f;
    dct_lee(&v, &t, 1);
    EXPECT_EQ(v, 0.75f);
}

TEST_F(SpectrumTest, Dct64ScaledOfConstantIsOnlyTheFirstCoefficient) {
    float values[64];
    for (float& value : values)
        value = 0.5f;
    dct64_scaled(&spectrum, values);
    EXPECT_NEAR(values[0], 1.0f, 1e-6f);
    for (int k = 1; k < 64; k++)
        EXPECT_NEAR(values[k], 0.0f, 1e-6f) << k;
    EXPECT_NE(spectrum.scratch, nullptr); // kept for the next call
}

TEST_F(SpectrumTest, ConstantChunkMovesFirstValueTowardLog11AndSmoothsAcross) {
    std::vector<float> chunk(960, 1.0f); // mono, 48000 Hz: every bin is 0.5
    spectrum_analyse(&spectrum, chunk.data(), 960);
    const float x = 0.2f * std::log10(11.0f);
    EXPECT_NEAR(x_of(spectrum, 0), x, 1e-6f);
    for (int k = 1; k < 64; k++)
        EXPECT_NEAR(x_of(spectrum, k), 0.0f, 2e-5f) << k;

    // With x = (X, 0, 0, ...), the three smoothings worked by hand.
    const float* b = spectrum.block;
    const float tolerance = 2e-5f;
    EXPECT_NEAR(b[1], x / 2, tolerance);         // y0 averages two
    EXPECT_NEAR(b[5], x / 3, tolerance);         // y1 averages three
    EXPECT_NEAR(b[9], 0.0f, tolerance);          // y2
    EXPECT_NEAR(b[2], 5 * x / 12, tolerance);    // z0
    EXPECT_NEAR(b[6], 5 * x / 18, tolerance);    // z1
    EXPECT_NEAR(b[10], x / 9, tolerance);        // z2
    EXPECT_NEAR(b[3], 25 * x / 72, tolerance);   // w0
    EXPECT_NEAR(b[7], 29 * x / 108, tolerance);  // w1
    EXPECT_NEAR(b[11], 7 * x / 54, tolerance);   // w2
    EXPECT_NEAR(b[15], x / 27, tolerance);       // w3
    EXPECT_NEAR(b[4 * 20 + 3], 0.0f, tolerance); // far from coefficient 0

    // Time smoothing: the same chunk again keeps 0.8 of the old value.
    spectrum_analyse(&spectrum, chunk.data(), 960);
    EXPECT_NEAR(x_of(spectrum, 0), 0.8f * x + x, 1e-6f);
}

TEST_F(SpectrumTest, ZeroChunkKeepsEightTenthsOfEveryValue) {
    for (int k = 0; k < 64; k++)
        spectrum.block[4 * k] = 0.01f * (k + 1);
    std::vector<float> chunk(960, 0.0f);
    spectrum_analyse(&spectrum, chunk.data(), 960);
    for (int k = 0; k < 64; k++)
        EXPECT_FLOAT_EQ(x_of(spectrum, k), 0.8f * 0.01f * (k + 1)) << k;
    // The edges average two neighbours, the rest three.
    EXPECT_FLOAT_EQ(spectrum.block[1], 0.5f * (0.008f + 0.016f));
    EXPECT_FLOAT_EQ(spectrum.block[4 * 63 + 1], 0.5f * (0.8f * 0.63f + 0.8f * 0.64f));
    EXPECT_NEAR(spectrum.block[4 * 10 + 1], 0.8f * (0.10f + 0.11f + 0.12f) / 3, 1e-7f);
}

TEST_F(SpectrumTest, OneAnalysisFromZeroIsTheWeightedLogOfTheTransform) {
    std::mt19937 random(99);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> chunk(960);
    for (float& sample : chunk)
        sample = uniform(random);
    spectrum_analyse(&spectrum, chunk.data(), 960);
    std::vector<double> c = direct_dct(reference_bins(chunk));
    for (int k = 0; k < 64; k++) {
        double expected = 0.2 * std::log10(1.0 + 10.0 * (k + 1) * std::fabs(c[k] / 32.0));
        EXPECT_NEAR(x_of(spectrum, k), expected, 2e-5) << k;
    }
}

TEST_F(SpectrumTest, SingleCosineLandsInItsCoefficient) {
    // Each 15-sample slice holds 2 cos(pi (n + 1/2) 5 / 64): bin n is the cosine, c[5] = 1.
    std::vector<float> chunk(960);
    for (int n = 0; n < 64; n++) {
        float value = 2.0f * static_cast<float>(std::cos(std::numbers::pi * (n + 0.5) * 5 / 64));
        for (int i = 0; i < 15; i++)
            chunk[n * 15 + i] = value;
    }
    spectrum_analyse(&spectrum, chunk.data(), 960);
    EXPECT_NEAR(x_of(spectrum, 5), 0.2f * std::log10(61.0f), 1e-5f);
    for (int k = 0; k < 64; k++) {
        if (k == 5) continue;
        EXPECT_NEAR(x_of(spectrum, k), 0.0f, 1e-4f) << k;
    }
}

TEST_F(SpectrumTest, RateBelow3200HzGivesZeroForEmptyBins) {
    // 2000 Hz: 40 samples a chunk, so 24 of the 64 bins hold no sample.
    std::vector<float> chunk(40);
    for (int i = 0; i < 40; i++)
        chunk[i] = 0.1f * (i + 1);
    spectrum_analyse(&spectrum, chunk.data(), 40);
    std::vector<double> c = direct_dct(reference_bins(chunk));
    for (int k = 0; k < 64; k++) {
        ASSERT_TRUE(std::isfinite(x_of(spectrum, k)));
        double expected = 0.2 * std::log10(1.0 + 10.0 * (k + 1) * std::fabs(c[k] / 32.0));
        EXPECT_NEAR(x_of(spectrum, k), expected, 2e-5) << k;
    }
    for (float value : spectrum.block)
        ASSERT_TRUE(std::isfinite(value));
}

TEST_F(SpectrumTest, DecayHalvesAllValuesAndResetZeroes) {
    for (int i = 0; i < 256; i++)
        spectrum.block[i] = float(i) + 0.5f;
    spectrum_decay(&spectrum);
    spectrum_decay(&spectrum);
    spectrum_decay(&spectrum);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(spectrum.block[i], (float(i) + 0.5f) / 8) << i;
    spectrum_reset(&spectrum);
    for (float value : spectrum.block)
        ASSERT_EQ(value, 0.0f);
}

// Entry k stands for about k x 25 Hz: 64 bins of a 20 ms chunk are 3200 values a second, and entry
// k of their cosine transform holds k / 2 periods in 20 ms. Tones above 1600 Hz fold back about
// 3200 Hz. A steady tone peaks within an entry below or two above the one that rule names (the
// log scale weighs higher entries more), whatever the rate.
TEST_F(SpectrumTest, ATonePeaksNearTheEntryOfItsFoldedFrequency) {
    for (int rate : {44100, 48000}) {
        for (double tone : {50.0, 400.0, 1000.0, 1500.0, 2000.0, 5000.0}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz rate, " + std::to_string(tone) + " Hz tone");
            double folded = std::fmod(tone, 3200.0);
            if (folded > 1600.0) folded = 3200.0 - folded;
            int named = int(std::lround(folded / 25.0));
            Spectrum s{};
            std::vector<float> chunk(size_t(rate / 50));
            long t = 0;
            for (int c = 0; c < 100; c++) {
                for (float& sample : chunk)
                    sample =
                        0.5f * float(std::sin(2.0 * std::numbers::pi * tone * double(t++) / rate));
                spectrum_analyse(&s, chunk.data(), uint32_t(chunk.size()));
            }
            int peak = 0;
            for (int k = 1; k < 64; k++)
                if (x_of(s, k) > x_of(s, peak)) peak = k;
            EXPECT_GE(peak, named - 1);
            EXPECT_LE(peak, named + 2);
            spectrum_release(&s);
        }
    }
}
