/*
 * Feeds analyzeImpulse responses whose answer is known in advance and compares the band list,
 * decay times, envelope and length it returns. Noise with a set exponential decay gives the
 * expected T60 per octave band, a built-in response adds frequency-dependent decay, and
 * hand-written samples pin the envelope. Silent, late-energy and empty responses cover the cases
 * with no estimate.
 */
#include "engine/impulse_analysis.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/builtin_impulses.h"
#include "engine/random.h"

namespace {

using namespace VbDsp;

// Exponentially decaying white noise: 60 dB in t60 seconds at every frequency.
ImpulseResponse decayingNoise(double rate, double t60, double seconds, int channels = 2) {
    ImpulseResponse r;
    r.sampleRate = rate;
    XorShift32 g;
    // The product is truncated, so 1.2 s at 19999 Hz gives 23998 samples; the length check in the
    // band test repeats the same cast.
    const auto n = static_cast<std::size_t>(seconds * rate);
    for (int ch = 0; ch < channels; ++ch) {
        std::vector<float> c(n);
        // The constant is ln(1000), so at i / rate = t60 the factor is 0.001.
        for (std::size_t i = 0; i < n; ++i)
            c[i] = static_cast<float>(g.nextBipolar() * std::exp(-6.907755278982137 * i / rate / t60));
        r.channels.push_back(c);
    }
    return r;
}

TEST(AnalyzeImpulse, ReportsOctaveBandsUpToTwoFifthsOfTheRate) {
    struct Case {
        double rate;
        std::vector<double> bands;
    };
    // The limit is inclusive: 0.4 * 20000 is exactly 8000 and keeps the 8 kHz band, while 0.4 *
    // 19999 = 7999.6 loses it. At 44100 the limit is 17640, yet the list still ends at 8 kHz.
    const Case cases[] = {
        {16000, {125, 250, 500, 1000, 2000, 4000}},
        {20000, {125, 250, 500, 1000, 2000, 4000, 8000}},
        {19999, {125, 250, 500, 1000, 2000, 4000}},
        {44100, {125, 250, 500, 1000, 2000, 4000, 8000}},
        {8000, {125, 250, 500, 1000, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const ImpulseResponse r = decayingNoise(c.rate, 0.8, 1.2);
        const ImpulseAnalysis a = analyzeImpulse(r, 240);
        EXPECT_EQ(a.bandFrequencies, c.bands);
        ASSERT_EQ(a.bandT60s.size(), c.bands.size());
        for (std::size_t b = 0; b < c.bands.size(); ++b) {
            SCOPED_TRACE(c.bands[b]);
            EXPECT_NEAR(a.bandT60s[b], 0.8, 0.08);
        }
        EXPECT_DOUBLE_EQ(a.seconds, static_cast<std::size_t>(1.2 * c.rate) / c.rate);
    }
}

TEST(AnalyzeImpulse, BuiltInDecayTimesFollowTheirMultipliers) {
    // Concert Hall: T60 2.4 s, x1.25 below about 300 Hz and x0.5 above about 4.5 kHz.
    const ImpulseAnalysis a = analyzeImpulse(synthesizeBuiltinImpulse(2, 48000), 240);
    ASSERT_EQ(a.bandT60s.size(), 7u);
    for (std::size_t b = 0; b < a.bandT60s.size(); ++b) {
        const double f = a.bandFrequencies[b];
        // Each multiplier is raised to a weight between 0 and 1 that is one half at its corner
        // frequency. At 125 Hz the low weight is about 0.85 and the high one nearly 0, giving
        // roughly 2.4 * 1.21 = 2.9 s.
        const double expected = 2.4 * std::pow(1.25, 1.0 / (1.0 + f * f / 90000.0)) *
                                std::pow(0.5, 1.0 / (1.0 + (4500.0 / f) * (4500.0 / f)));
        SCOPED_TRACE(f);
        EXPECT_NEAR(a.bandT60s[b], expected, 0.12 * expected);
    }
}

TEST(AnalyzeImpulse, BandsWithoutEnergyOrA25DbDecayHaveNoEstimate) {
    ImpulseResponse flat;
    flat.sampleRate = 48000;
    flat.channels = {std::vector<float>(4800, 0.0f)};
    flat.channels[0][4799] = 1.0f;  // energy only at the very end
    ImpulseResponse silent;
    silent.sampleRate = 48000;
    silent.channels = {std::vector<float>(4800, 0.0f), std::vector<float>(4800, 0.0f)};
    // Both keep their seven band entries; a T60 of exactly 0 is what marks a band without an
    // estimate.
    for (const ImpulseResponse* r : {&flat, &silent}) {
        const ImpulseAnalysis a = analyzeImpulse(*r, 8);
        ASSERT_EQ(a.bandT60s.size(), 7u);
        for (double t : a.bandT60s) EXPECT_EQ(t, 0.0);
    }
}

TEST(AnalyzeImpulse, EnvelopeHasAtLeastEightSegments) {
    struct Case {
        int32_t points;
        std::size_t length;
        std::size_t expected;
    };
    // Requests below 8, negative ones included, are raised to 8, and 240 segments come back even
    // from 100 samples.
    const Case cases[] = {{0, 1000, 8}, {5, 1000, 8}, {8, 1000, 8}, {-3, 1000, 8}, {240, 48000, 240}, {240, 100, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        ImpulseResponse r = decayingNoise(48000, 0.5, c.length / 48000.0, 1);
        EXPECT_EQ(analyzeImpulse(r, c.points).envelope.size(), c.expected);
    }
}

TEST(AnalyzeImpulse, EnvelopeIsTheSegmentPeakInDb) {
    ImpulseResponse r;
    r.sampleRate = 48000;
    // Three samples over eight segments: each segment holds at least one sample, so samples repeat.
    r.channels = {{1.0f, -0.1f, 0.0f}, {0.5f, 0.01f, 0.0f}};
    const ImpulseAnalysis a = analyzeImpulse(r, 8);
    // Segment k starts at sample floor(3k / 8), so the samples fill 3, 3 and 2 segments. The peak
    // is the largest magnitude over both channels: |-0.1| beats 0.01 and gives -20 dB, and zero
    // lands on the -120 dB floor.
    const std::vector<float> expected = {0.0f, 0.0f, 0.0f, -20.0f, -20.0f, -20.0f, -120.0f, -120.0f};
    ASSERT_EQ(a.envelope.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(a.envelope[k], expected[k], 1e-5) << k;

    ImpulseResponse silent;
    silent.channels = {std::vector<float>(50, 0.0f)};
    for (float v : analyzeImpulse(silent, 10).envelope) EXPECT_EQ(v, -120.0f);
}

TEST(AnalyzeImpulse, EmptyResponseGivesNothing) {
    ImpulseResponse none;
    ImpulseResponse empty;
    empty.channels = {{}};
    for (const ImpulseResponse* r : {&none, &empty}) {
        const ImpulseAnalysis a = analyzeImpulse(*r, 240);
        EXPECT_TRUE(a.bandFrequencies.empty());
        EXPECT_TRUE(a.bandT60s.empty());
        EXPECT_TRUE(a.envelope.empty());
        EXPECT_EQ(a.seconds, 0.0);
    }
}

}
