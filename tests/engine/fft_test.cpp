/*
 * These tests cover the FFT wrapper: round trips in both spectrum layouts, the ordered layout
 * itself, convolution by spectral products, and the rules of the setup and buffer types. A setup
 * is sized with ensure before a transform uses it, and spectra from the plain forward transform go
 * to the multiply kernels and the plain inverse. Neither inverse is normalised, so callers divide
 * by n, as the convolution test does through its scale argument. Inputs are seeded from the size,
 * which makes a failure repeatable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/constants.h"
#include "engine/fft.h"
#include "engine/random.h"

using namespace VbDsp;

TEST(Fft, ForwardThenInverseGivesNTimesInput) {
    for (int n : {32, 64, 128, 1024, 32768}) {
        SCOPED_TRACE(n);
        FftSetup s;
        s.ensure(n);
        AlignedBuffer in(n), spec(n), back(n), work(n);
        XorShift32 r;
        r.seed(n);
        for (int i = 0; i < n; ++i) in[i] = static_cast<float>(r.nextBipolar());
        for (bool ordered : {false, true}) {
            if (ordered) {
                // Each forward transform is paired with the inverse of its own layout. Spectra of
                // the two layouts are not interchangeable.
                fftForwardOrdered(s, in.data(), spec.data(), work.data());
                fftInverseOrdered(s, spec.data(), back.data(), work.data());
            } else {
                fftForward(s, in.data(), spec.data(), work.data());
                fftInverse(s, spec.data(), back.data(), work.data());
            }
            double err = 0;
            for (int i = 0; i < n; ++i) err = std::max(err, static_cast<double>(std::fabs(back[i] - n * in[i])));
            // The bound grows with the scale of the result and the number of stages: 1e-5 * 1024 *
            // 10, about 0.1, for n = 1024.
            EXPECT_LT(err, 1e-5 * n * std::log2(n));
        }
    }
}

TEST(Fft, OrderedLayoutHasDcNyquistThenBins) {
    const int n = 64;
    FftSetup s;
    s.ensure(n);
    AlignedBuffer in(n), spec(n);
    // Three parts with known bins: a constant 1, a unit cosine at bin 3, and a sign flip of 0.5 on
    // each sample, which is Nyquist.
    for (int i = 0; i < n; ++i) in[i] = static_cast<float>(1.0 + std::cos(2 * kPi * 3 * i / n) + (i % 2 ? -0.5 : 0.5));
    fftForwardOrdered(s, in.data(), spec.data(), nullptr);
    // Constant and Nyquist parts give n times their amplitude, 64 and 32, while a unit cosine
    // gives n / 2 = 32. Nyquist can take slot 1 because neither it nor DC has an imaginary part.
    EXPECT_NEAR(spec[0], n, 1e-3);        // DC
    EXPECT_NEAR(spec[1], 0.5 * n, 1e-3);  // Nyquist
    EXPECT_NEAR(spec[2 * 3], 0.5 * n, 1e-3);  // bin 3, real part
    EXPECT_NEAR(spec[2 * 3 + 1], 0.0, 1e-3);
}

TEST(Fft, ConvolveAccumulateEqualsDirectLinearConvolution) {
    for (int block : {64, 256, 512, 1024, 4096, 16384}) {
        SCOPED_TRACE(block);
        // Two blocks convolve to 2 * block - 1 samples, so twice the block length keeps the
        // circular product from wrapping. The upper halves of a and b stay zero from allocation.
        const int n = 2 * block;
        FftSetup s;
        s.ensure(n);
        AlignedBuffer a(n), b(n), fa(n), fb(n), acc(n), out(n), work(n);
        XorShift32 r;
        r.seed(block);
        std::vector<double> x(block), h(block);
        for (int i = 0; i < block; ++i) {
            a[i] = static_cast<float>(x[i] = r.nextBipolar());
            b[i] = static_cast<float>(h[i] = r.nextBipolar() * std::exp(-i * 4.0 / block));
        }
        fftForward(s, a.data(), fa.data(), work.data());
        fftForward(s, b.data(), fb.data(), work.data());
        // The scale 1 / n cancels the gain of the unnormalised round trip. The product is added to
        // acc, which starts at zero.
        fftConvolveAccumulate(s, fa.data(), fb.data(), acc.data(), 1.0f / n);
        fftInverse(s, acc.data(), out.data(), work.data());
        // Direct convolution at a spread of output positions (full check for small blocks).
        const int step = block <= 1024 ? 1 : 37;
        double worst = 0, energy = 0;
        int count = 0;
        for (int k = 0; k < n - 1; k += step) {
            double ref = 0;
            // The bounds keep both indices inside their blocks: for block 64 and k = 100, i runs
            // from 37 to 63.
            for (int i = std::max(0, k - block + 1); i <= std::min(k, block - 1); ++i) ref += x[i] * h[k - i];
            worst = std::max(worst, std::fabs(out[k] - ref));
            energy += ref * ref;
            ++count;
        }
        // Single-precision error, relative to the output's RMS level.
        EXPECT_LT(worst / std::sqrt(energy / count), 1e-5 * std::log2(n));
    }
}

// Each product of a pair gets the bits of its single kernel, with the accumulators already holding values and with
// an operand the two share (true stereo shares the input, mono the response).
TEST(Fft, PairedProductsGiveTheBitsOfSingleOnes) {
    for (int n : {32, 128, 32768}) {
        SCOPED_TRACE(n);
        FftSetup s;
        s.ensure(n);
        XorShift32 r;
        r.seed(n);
        AlignedBuffer a0(n), a1(n), b0(n), b1(n), start0(n), start1(n);
        for (AlignedBuffer* v : {&a0, &a1, &b0, &b1, &start0, &start1})
            for (int i = 0; i < n; ++i) (*v)[i] = static_cast<float>(r.nextBipolar());
        // Puts the portable and wide kernels behind the same signatures so one loop checks both.
        // The wide pair may be called only where the processor supports it.
        struct Kernels {
            bool available;
            void (*single)(const FftSetup&, const float*, const float*, float*, float);
            void (*pair)(const FftSetup&, const SpectralProduct&, const SpectralProduct&, float);
        };
        const Kernels kernels[] = {{true, fftConvolveAccumulate, fftConvolveAccumulatePair},
                                   {fftWideKernelsAvailable(), fftConvolveAccumulateWide, fftConvolveAccumulatePairWide}};
        // Three operand patterns: all distinct, a shared first operand, and a shared second
        // operand.
        const float* shapes[3][4] = {{a0.data(), b0.data(), a1.data(), b1.data()},
                                     {a0.data(), b0.data(), a0.data(), b1.data()},
                                     {a0.data(), b0.data(), a1.data(), b0.data()}};
        for (const Kernels& k : kernels) {
            if (!k.available) continue;
            for (const auto& op : shapes) {
                AlignedBuffer single0(n), single1(n), pair0(n), pair1(n);
                // Both paths start from the same nonzero values, so a kernel that overwrote
                // instead of accumulating would fail.
                for (int i = 0; i < n; ++i) single0[i] = pair0[i] = start0[i], single1[i] = pair1[i] = start1[i];
                k.single(s, op[0], op[1], single0.data(), 0.25f);
                k.single(s, op[2], op[3], single1.data(), 0.25f);
                k.pair(s, {op[0], op[1], pair0.data()}, {op[2], op[3], pair1.data()}, 0.25f);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(pair0[i], single0[i]) << i;
                    ASSERT_EQ(pair1[i], single1[i]) << i;
                }
            }
        }
    }
}

TEST(Fft, SizeRulesAndSetupReuse) {
    // A real transform needs at least 32 points and no prime factor above 5: 96 is 32 * 3, but 224
    // is 32 * 7.
    EXPECT_TRUE(fftSizeSupported(32));
    EXPECT_TRUE(fftSizeSupported(96));
    EXPECT_FALSE(fftSizeSupported(16));
    EXPECT_FALSE(fftSizeSupported(0));
    EXPECT_FALSE(fftSizeSupported(224));  // factor 7
    FftSetup s;
    EXPECT_EQ(s.size(), 0);
    s.ensure(256);
    PFFFT_Setup* first = s.get();
    // Asking for the current size again must keep the setup, so repeated calls cost no rebuild.
    s.ensure(256);
    EXPECT_EQ(s.get(), first);
    s.ensure(512);
    EXPECT_EQ(s.size(), 512);
}

TEST(AlignedBuffer, ZeroFilledAlignedAndMoveOnly) {
    AlignedBuffer b(100);
    EXPECT_EQ(b.size(), 100u);
    // The vector code loads four floats at a time from 16-byte boundaries.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 16, 0u);
    for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i], 0.0f);
    b[3] = 2.0f;
    AlignedBuffer c(std::move(b));
    // A moved-from buffer has to be empty, otherwise two owners would free the same memory.
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(c[3], 2.0f);
    c.resize(0);
    EXPECT_EQ(c.data(), nullptr);
}
