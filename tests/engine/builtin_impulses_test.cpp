/*
 * Checks the FFT first against a direct transform, because the third-octave statistics used
 * further down are computed with the same FFT. The built-in impulses are then synthesized and
 * measured for length, energy, repeatability and decay rate. The decorrelation tests compare
 * correlation and energy per band, on made-up noise as well as on a synthesized impulse. The last
 * test rebuilds the early reflections from the room design and compares them sample by sample.
 * Random input comes from a newly constructed generator in each case, so a failure repeats.
 */
#include "engine/builtin_impulses.h"

#include <cmath>
#include <complex>

#include <gtest/gtest.h>

#include "engine/constants.h"
#include "engine/random.h"
#include "engine/room_design.h"
#include "engine/settings.h"

namespace {

using namespace VbDsp;

double energy(const std::vector<float>& v) {
    double e = 0.0;
    for (float s : v) e += static_cast<double>(s) * s;
    return e;
}

// The forward transform is unscaled with a negative exponent, as in the reference sum. It runs in
// place, so x keeps the input for both comparisons.
TEST(FftRadix2, MatchesTheDirectTransformBothWays) {
    for (std::size_t n : {1u, 2u, 8u, 64u}) {
        SCOPED_TRACE(n);
        XorShift32 g;
        std::vector<std::complex<double>> x(n);
        for (auto& v : x) v = {g.nextBipolar(), g.nextBipolar()};
        std::vector<std::complex<double>> y = x;
        fftRadix2(y, false);
        for (std::size_t k = 0; k < n; ++k) {
            std::complex<double> sum = 0.0;
            for (std::size_t t = 0; t < n; ++t) sum += x[t] * std::polar(1.0, -2.0 * kPi * double(k * t) / double(n));
            // The bound grows with n because n rounded terms are added up in the reference sum.
            ASSERT_NEAR(std::abs(y[k] - sum), 0.0, 1e-12 * n);
        }
        // Going back must return x itself, so the inverse has to include the division by n.
        fftRadix2(y, true);
        for (std::size_t t = 0; t < n; ++t) ASSERT_NEAR(std::abs(y[t] - x[t]), 0.0, 1e-13);
    }
}

TEST(BuiltinImpulses, LengthsAt48kHzFollowTheirDecay) {
    // Seconds = max(low, high, 1) * T60 * 1.1 + onset + 50 ms; the tail never drops below -100 dB before it ends.
    const std::size_t expected[kBuiltinImpulseCount] = {37632, 86928, 162240, 71328, 385920, 195840, 15696};
    for (int i = 0; i < kBuiltinImpulseCount; ++i) {
        SCOPED_TRACE(BuiltinImpulseTable[i].name);
        const ImpulseResponse r = synthesizeBuiltinImpulse(i, 48000);
        EXPECT_EQ(r.name, BuiltinImpulseTable[i].name);
        EXPECT_EQ(r.sampleRate, 48000);
        ASSERT_EQ(r.channels.size(), 2u);
        // The expected lengths are upper limits, and a response may end up to 64 samples sooner.
        // Row 1 has a T60 of 1.6 s, so (1.6 * 1.1 + 0.001 + 0.05) * 48000 = 86928.
        EXPECT_LE(r.channels[0].size(), expected[i]);
        EXPECT_GE(r.channels[0].size(), expected[i] - 64);
        EXPECT_EQ(r.channels[1].size(), r.channels[0].size());
        // The energy is normalized over both channels together, so a single channel need not hold
        // exactly 2.5.
        EXPECT_NEAR(energy(r.channels[0]) + energy(r.channels[1]), 5.0, 1e-4);
    }
}

TEST(BuiltinImpulses, SameIndexAndRateGiveTheSameSamples) {
    struct Case {
        int32_t index;
        int32_t row;
        double rate;
    };
    // Indices outside the table are clamped to its ends: -1 gives row 0 and 7 gives row 6. The
    // other two cases synthesize the same row twice, which must not depend on anything left over
    // from the first call.
    const Case cases[] = {{6, 6, 48000}, {-1, 0, 44100}, {7, 6, 44100}, {1, 1, 96000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const ImpulseResponse a = synthesizeBuiltinImpulse(c.index, c.rate);
        const ImpulseResponse b = synthesizeBuiltinImpulse(c.row, c.rate);
        EXPECT_EQ(a.name, BuiltinImpulseTable[c.row].name);
        EXPECT_EQ(a.channels, b.channels);
        EXPECT_NE(a.channels[0], a.channels[1]);
    }
}

TEST(BuiltinImpulses, DecayTimeFollowsTheRowPerRate) {
    // The synthesis rate changes the frame size (1024 up to 64 kHz, 2048 up to 128 kHz, then 4096) but not the decay.
    for (double rate : {32000.0, 64000.0, 64001.0, 128000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        const ImpulseResponse r = synthesizeBuiltinImpulse(1, rate);
        const double seconds = 1.6 * 1.1 + 0.001 + 0.05;
        EXPECT_NEAR(r.channels[0].size() / rate, seconds, 2e-3);
        // Energy decay between 0.2 s and 0.6 s: 60 dB per T60 of 1.6 s in the mid band, a little faster overall.
        auto windowEnergy = [&](double from, double to) {
            double e = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (auto i = static_cast<std::size_t>(from * rate); i < static_cast<std::size_t>(to * rate); ++i)
                    e += double(r.channels[ch][i]) * r.channels[ch][i];
            return e;
        };
        // The windows start 0.4 s apart, so a T60 of 1.6 s predicts 60 * 0.4 / 1.6 = 15 dB. The
        // limits allow from 13.5 dB up to about 20.3 dB, with more room above because the whole
        // band decays faster than the middle.
        const double dropDb = 10.0 * std::log10(windowEnergy(0.2, 0.3) / windowEnergy(0.6, 0.7));
        EXPECT_GT(dropDb, 60.0 * 0.4 / 1.6 * 0.9);
        EXPECT_LT(dropDb, 60.0 * 0.4 / (1.6 * 0.85) * 1.15);
    }
}

// Band-wise correlation and energy over third octaves, from a direct DFT of the bands' bins.
struct BandStats {
    double correlation;
    double energyA, energyB;
};

// Correlation is the real part of the cross-spectrum divided by the geometric mean of the two
// energies: 1 for equal channels, near 0 for unrelated ones. The channel b must be at least as
// long as a, since a's length drives the copy. A band without energy in either channel would give
// 0 / 0.
std::vector<BandStats> thirdOctaveStats(const std::vector<float>& a, const std::vector<float>& b, double rate) {
    std::size_t g = 1;
    while (g < 2 * a.size()) g <<= 1;
    // Zero padding to at least twice the length gives narrow bins: 24000 samples use 65536 points,
    // so the band around 100 Hz at 48 kHz spans bins 121 to 153.
    std::vector<std::complex<double>> fa(g), fb(g);
    for (std::size_t i = 0; i < a.size(); ++i) fa[i] = a[i], fb[i] = b[i];
    fftRadix2(fa, false);
    fftRadix2(fb, false);
    std::vector<BandStats> out;
    for (double fc = 100; fc < 16000; fc *= std::pow(2.0, 1.0 / 3.0)) {
        const auto lo = static_cast<std::size_t>(fc * std::pow(2.0, -1.0 / 6.0) * g / rate);
        const auto hi = static_cast<std::size_t>(fc * std::pow(2.0, 1.0 / 6.0) * g / rate);
        double cross = 0, ea = 0, eb = 0;
        for (std::size_t k = lo; k <= hi; ++k) {
            cross += (fa[k] * std::conj(fb[k])).real();
            ea += std::norm(fa[k]);
            eb += std::norm(fb[k]);
        }
        out.push_back({cross / std::sqrt(ea * eb), ea, eb});
    }
    return out;
}

TEST(DecorrelateStereo, RemovesCorrelationAndKeepsThirdOctaveEnergy) {
    const double rate = 48000;
    XorShift32 g;
    std::vector<float> left(24000), right(24000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double decay = std::exp(-3.0 * i / rate);
        left[i] = static_cast<float>(g.nextBipolar() * decay);
        // The shared part alone gives a correlation of 0.8 / sqrt(0.8 * 0.8 + 0.4 * 0.4), about
        // 0.89. Scaling every third sample by 0.7 lowers it only slightly, well above the 0.5
        // asked for below.
        right[i] = static_cast<float>((0.8 * left[i] + 0.4 * g.nextBipolar() * decay) * (i % 3 ? 1.0 : 0.7));
    }
    // The right channel is rewritten in place, so its earlier state is kept for the energy
    // comparison.
    const std::vector<float> before = right;
    const auto statsBefore = thirdOctaveStats(left, before, rate);
    decorrelateStereo(left, right, rate);
    const auto statsAfter = thirdOctaveStats(left, right, rate);
    for (std::size_t band = 0; band < statsAfter.size(); ++band) {
        SCOPED_TRACE(band);
        EXPECT_GT(statsBefore[band].correlation, 0.5);
        EXPECT_LT(std::fabs(statsAfter[band].correlation), 0.1);
        EXPECT_NEAR(10 * std::log10(statsAfter[band].energyB / statsBefore[band].energyB), 0.0, 1.0);
    }
}

TEST(DecorrelateStereo, BuiltInChannelsAreDecorrelated) {
    const ImpulseResponse r = synthesizeBuiltinImpulse(2, 48000);
    const auto stats = thirdOctaveStats(r.channels[0], r.channels[1], 48000);
    for (std::size_t band = 0; band < stats.size(); ++band) {
        SCOPED_TRACE(band);
        EXPECT_LT(std::fabs(stats[band].correlation), 0.15);
        EXPECT_NEAR(10 * std::log10(stats[band].energyB / stats[band].energyA), 0.0, 3.0);
    }
}

// Two equal constant channels are fully correlated, so an unchanged right channel shows that a
// left channel of 63 samples is too short to be processed.
TEST(DecorrelateStereo, ShortChannelsStayAsTheyAre) {
    std::vector<float> left(63, 0.5f), right(100, 0.5f);
    decorrelateStereo(left, right, 48000);
    EXPECT_EQ(right, std::vector<float>(100, 0.5f));
}

}

namespace {

TEST(BuiltinImpulses, RoomReflectionsLandOnTheDesignedTaps) {
    const double rate = 48000;
    for (int row : {0, 2, 3, 4, 6}) {
        const BuiltinImpulse& b = BuiltinImpulseTable[row];
        SCOPED_TRACE(b.name);
        ImpulseResponse r;
        r.sampleRate = rate;
        // The constant level is subtracted again below, which leaves only what the reflections
        // added. One second of room must hold each tap and its right neighbour.
        r.channels = {std::vector<float>(48000, 0.1f), std::vector<float>(48000, 0.1f)};
        addRoomReflections(b, rate, r);

        const RoomDesign design = designRoom(builtinImpulseRoom(b));
        const RoomTapList* lists[2] = {&design.left, &design.right};
        for (int ch = 0; ch < 2; ++ch) {
            // An empty tap list would let the comparison pass without testing a reflection.
            ASSERT_GT(lists[ch]->count, 0);
            // Rebuild the expected added signal from the taps: 0.9, 3 and 2.1 times g around each.
            std::vector<double> added(48000, 0.0);
            for (int t = 0; t < lists[ch]->count; ++t) {
                const RoomTap& tap = lists[ch]->taps[t];
                const long p = std::lround(tap.ms * 0.001 * rate);
                // The weight falls with the row's decay time: with a t60 of 1.6 s, a tap at 1600
                // ms would be scaled by exp(-6.907755), which is 0.001.
                const double g = std::exp(-0.006907755278982137 * tap.ms / b.t60) * tap.gain * 0.1 * b.earlyLevel;
                // Contributions are summed, not assigned, because neighbouring taps may share
                // samples. A tap on sample 0 has no left neighbour to add to.
                added[p] += 3.0 * g;
                added[p + 1] += 2.1 * g;
                if (p > 0) added[p - 1] += 0.9 * g;
            }
            for (std::size_t i = 0; i < added.size(); ++i)
                ASSERT_NEAR(r.channels[ch][i] - 0.1, added[i], 1e-6) << "channel " << ch << " sample " << i;
        }
    }
}

}
