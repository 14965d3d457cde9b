/*
 * Checks a pitch shifter that takes and returns one sample per push while working inside on FFT
 * frames that start a quarter frame apart. Some tests stop after a single frame and read its
 * spectrum; others run long signals and judge the output by its strongest frequency, by comparison
 * with a second shifter, or by a hash of its bits. prepare comes first throughout, since it sets
 * the frame size from the sample rate.
 */
#include "engine/constants.h"
#include "engine/pitch_shifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/fft.h"
#include "bit_hash.h"
#include "engine_render.h"
#include "tests/support/alloc_counter.h"

namespace {

using VbDsp::PitchShifter;

// Equal-tempered steps, 2^(n/12) for n = -12, 5, 7, 12, 19 and 24 semitones.
constexpr double kRatios[] = {0.5, 1.3348398541700344, 1.4983070768766815, 2.0, 2.996614153753363, 4.0};

// Runs exactly one analysis frame on noise and returns the shifter with its synthesis spectrum in place.
void runOneFrame(PitchShifter& p, double ratio) {
    p.prepare(48000.0);
    p.setRatio(ratio);
    // The write position starts one hop short of a full frame, so one hop of input completes it:
    // 1536 + 512 = 2048 samples at 48 kHz.
    for (double x : pvbtest::monoNoise(p.hop(), 7)) p.push(x);
}

double binMagnitude(const PitchShifter& p, int i) {
    const double re = p.spectrum()[2 * i], im = p.spectrum()[2 * i + 1];
    return std::sqrt(re * re + im * im);
}

// Strongest frequency of a signal, from a Hann-windowed transform with parabolic peak interpolation.
struct Peak {
    double frequency;
    // Height of the strongest bin itself, not of the fitted parabola, so it compares directly with
    // other entries of the same spectrum.
    double magnitude;
};
std::vector<double> spectrumOf(const std::vector<float>& x) {
    const int n = static_cast<int>(x.size());
    VbDsp::FftSetup setup;
    setup.ensure(n);
    VbDsp::AlignedBuffer in(n), out(n), work(n);
    for (int i = 0; i < n; ++i) in[i] = x[i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * VbDsp::kPi * i / n));
    VbDsp::fftForwardOrdered(setup, in.data(), out.data(), work.data());
    std::vector<double> mag(n / 2, 0.0);
    // Starts at 1, leaving mag[0] at zero, so a constant offset cannot pass for a peak.
    for (int k = 1; k < n / 2; ++k) mag[k] = std::hypot(out[2 * k], out[2 * k + 1]);
    return mag;
}
Peak peakOf(const std::vector<double>& mag, double fs) {
    const int n = static_cast<int>(mag.size()) * 2;
    int best = 1;
    // Stops short of both ends so that the bins either side of best exist for the fit.
    for (int k = 2; k + 1 < n / 2; ++k)
        if (mag[k] > mag[best]) best = k;
    const double a = std::log(mag[best - 1] + 1e-30), b = std::log(mag[best]), c = std::log(mag[best + 1] + 1e-30);
    // Vertex of the parabola through the three log magnitudes, in bins from best. With a = -1, b =
    // 0 and c = -0.5 it gives +0.17, leaning towards the stronger neighbour.
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return {(best + offset) * fs / n, mag[best]};
}

TEST(PitchShifter, FrameSizeFollowsSampleRate) {
    struct Case {
        double fs;
        int fftSize;
    };
    // Frames double with the rate but keep to powers of two: 64 kHz still uses 2048 and 128 kHz
    // 4096, while 88.2 and 176.4 kHz already take the next size. Zero and negative rates fall back
    // to 48 kHz.
    const Case cases[] = {{0.0, 2048},     {-1.0, 2048},    {8000.0, 2048},   {44100.0, 2048}, {48000.0, 2048},
                          {64000.0, 2048}, {88200.0, 4096}, {96000.0, 4096},  {128000.0, 4096},
                          {176400.0, 8192}, {192000.0, 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        PitchShifter p;
        p.prepare(c.fs);
        EXPECT_EQ(p.fftSize(), c.fftSize);
        EXPECT_EQ(p.hop(), c.fftSize / 4);
        EXPECT_EQ(p.position(), c.fftSize - c.fftSize / 4);
        EXPECT_EQ(p.sampleRate(), c.fs > 0.0 ? c.fs : 48000.0);
        EXPECT_EQ(p.window().size(), static_cast<std::size_t>(c.fftSize));
        EXPECT_EQ(p.trueBins().size(), static_cast<std::size_t>(c.fftSize / 2 + 1));
    }
}

TEST(PitchShifter, DownwardShiftSilencesUpperHalfOfTheBins) {
    PitchShifter p;
    runOneFrame(p, 0.5);
    const int half = p.fftSize() / 2;
    int active = 0;
    for (int i = 1; i < half; ++i) {
        // At ratio 0.5 source bin j lands on j / 2, so with 1024 bins nothing can reach 512 or
        // above.
        if (i >= half / 2) {
            EXPECT_EQ(binMagnitude(p, i), 0.0) << "bin " << i;
        } else if (binMagnitude(p, i) > 0.0) {
            ++active;
        }
    }
    // Of the 511 bins below the halfway point, at least 509 must carry signal.
    EXPECT_GT(active, half / 2 - 4);
    EXPECT_EQ(p.spectrum()[0], 0.0f);
    EXPECT_EQ(p.spectrum()[1], 0.0f);
}

TEST(PitchShifter, UpwardShiftMapsSourceBinsAndScalesByRootRatio) {
    for (double ratio : {2.0, 4.0}) {
        SCOPED_TRACE(ratio);
        PitchShifter p;
        runOneFrame(p, ratio);
        const int half = p.fftSize() / 2;
        // Source bins land on multiples of the ratio, so bin 1 has no source and must be exactly
        // empty.
        EXPECT_EQ(binMagnitude(p, 1), 0.0);
        const int step = static_cast<int>(ratio);
        for (int j = 1; j * step < half; ++j) {
            // Every moved bin is divided by the root of the ratio: at ratio 4 a magnitude of 1
            // becomes 0.5.
            const double expected = p.magnitudes()[j] / std::sqrt(ratio);
            EXPECT_NEAR(binMagnitude(p, j * step), expected, 1e-5 * expected + 1e-9) << "source bin " << j;
        }
    }
}

TEST(PitchShifter, BinCentreSineComesOutAtRatioTimesItsFrequency) {
    for (double fs : {48000.0, 96000.0}) {
        for (double ratio : kRatios) {
            SCOPED_TRACE(testing::Message() << fs << " Hz, ratio " << ratio);
            PitchShifter p;
            p.prepare(fs);
            p.setRatio(ratio);
            // The centre of analysis bin 64, which is 1500 Hz at both rates because the frame
            // doubles with the rate.
            const double f = 64.0 * fs / p.fftSize();
            // Only the last 16384 samples of the second are analysed, well after the start-up.
            const int total = static_cast<int>(fs), analysed = 16384;
            std::vector<float> tail;
            for (int t = 0; t < total; ++t) {
                const double y = p.push(0.5 * std::sin(2.0 * VbDsp::kPi * f * t / fs));
                if (t >= total - analysed) tail.push_back(static_cast<float>(y));
            }
            const std::vector<double> mag = spectrumOf(tail);
            const Peak peak = peakOf(mag, fs);
            EXPECT_NEAR(peak.frequency, ratio * f, 1.0);
            // 1500 Hz falls exactly on bin 512 at 48 kHz and 256 at 96 kHz. No ratio in the list
            // is 1, so this bin is never the wanted peak.
            const int sourceBin = static_cast<int>(std::lround(f * analysed / fs));
            EXPECT_LT(mag[sourceBin], peak.magnitude * 0.01) << "input frequency left over";
        }
    }
}

TEST(PitchShifter, ResetSilencesTheFirstHopAndRunsTheFrameAfterIt) {
    PitchShifter used, fresh;
    used.prepare(48000.0);
    fresh.prepare(48000.0);
    const std::vector<double> x = pvbtest::monoNoise(4 * used.fftSize(), 11);
    for (double v : x) used.push(v);
    used.reset();
    EXPECT_EQ(used.position(), used.fftSize() - used.hop());
    for (int i = 0; i < used.hop(); ++i) {
        ASSERT_EQ(used.push(x[i]), 0.0) << i;
        // The fresh shifter gets the same samples, keeping the two in step for the exact
        // comparison below.
        fresh.push(x[i]);
    }
    EXPECT_EQ(used.position(), used.fftSize() - used.hop()) << "the first frame runs after one hop";
    bool sounding = false;
    for (std::size_t i = used.hop(); i < x.size(); ++i) {
        const double y = used.push(x[i]);
        // Holds only if reset clears every trace of the earlier frames, phases and overlapped
        // output included.
        ASSERT_EQ(y, fresh.push(x[i])) << "reset must match a fresh shifter, sample " << i;
        // Looks at the second hop alone, where the first frame's output must already be heard.
        sounding = sounding || (i < 2u * used.hop() && y != 0.0);
    }
    EXPECT_TRUE(sounding);
}

TEST(PitchShifter, PushAllocatesNothingAndStaysFiniteAtEveryRate) {
    for (double fs : {8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0}) {
        for (double ratio : {0.5, 4.0}) {
            SCOPED_TRACE(testing::Message() << fs << " Hz, ratio " << ratio);
            PitchShifter p;
            p.prepare(fs);
            p.setRatio(ratio);
            const std::vector<double> x = pvbtest::monoNoise(3 * p.fftSize(), 3);
            bool finite = true;
            double peak = 0.0;
            // Opened after the noise is built and the shifter prepared, so only push is counted.
            pvbtest::AllocScope scope;
            for (int rep = 0; rep < 2; ++rep)
                for (double v : x) {
                    const double y = p.push(1e6 * v);
                    finite = finite && std::isfinite(y);
                    peak = std::max(peak, std::fabs(y));
                }
            EXPECT_TRUE(scope.counts().clean());
            EXPECT_TRUE(finite);
            // A shifter that returned nothing but zeros would also be finite; this rules it out.
            EXPECT_GT(peak, 0.0);
        }
    }
}


// Every ratio at three frame sizes, as one hash of every output bit: the bits the shifter has always given at
// this build's maths library, whatever the order its loops take and on either vector width.
TEST(PitchShifter, OutputBitsStayAsTheyWere) {
    struct Case {
        double fs;
        uint64_t hash;
    };
    const Case cases[] = {
        {48000.0, 0x455d88ad9faa7626ull}, {96000.0, 0x2c17e76a8df67f3bull}, {192000.0, 0x546eafc4d9a0ddcdull}};
    for (const Case& c : cases)
        for (bool wide : {false, true}) {
            pvbtest::BitHash hash;
            PitchShifter p;
            p.prepare(c.fs);
            // Must be read before setWideVectors overrides it: prepare leaves it false where the
            // wide path is not available.
            if (wide && !p.wideVectors()) continue;
            p.setWideVectors(wide);
            const std::vector<double> x = pvbtest::monoNoise(static_cast<int>(c.fs / 4), 11);
            for (double ratio : kRatios) {
                // The ratio changes without a reset, so state carries over and the order of
                // kRatios is part of the hash.
                p.setRatio(ratio);
                for (double v : x) hash.add(p.push(v));
            }
#if defined(__GLIBC__) && defined(__x86_64__)
            // Both widths are held to the same value. The comparison is limited to glibc on
            // x86-64, since other maths libraries may round the last bit differently.
            EXPECT_EQ(hash.value, c.hash) << c.fs << " Hz, " << (wide ? "wide" : "narrow");
#endif
        }
}

}
