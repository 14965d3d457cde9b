/*
 * Renders audio through the whole ReverbEngine and measures what a listener would notice: decay
 * time per band, a frozen tail's level, the likeness of left and right, and clicks on an algorithm
 * change. Engines get their settings before prepare; the freeze and algorithm tests then change a
 * copy of the current settings on the running engine. The long renders are parameterised by
 * algorithm, the shorter tests loop over them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "decay_measure.h"
#include "engine/constants.h"
#include "engine/reverb_engine.h"
#include "engine_render.h"

using namespace VbDsp;
using pvbtest::render;
using pvbtest::Stereo;

namespace {

constexpr double kFs = 48000.0;
constexpr int32_t kTankAlgorithms[] = {kAlgorithmPlate, kAlgorithmRoom, kAlgorithmHall, kAlgorithmChamber};

// Measures the decay around fc from the impulse response of a fresh engine, so no tail from an
// earlier measurement leaks in. Both output channels are band-filtered and handed to decayTime
// together; seconds must be long enough to hold the decay being measured.
double bandDecay(const VbSettings& s, double fc, double seconds) {
    ReverbEngine e;
    e.setSettings(s);
    e.prepare(kFs);
    const Stereo out = render(e, pvbtest::impulse(static_cast<size_t>(seconds * kFs)));
    return pvbtest::decayTime({pvbtest::octaveBand(out.left, fc, kFs), pvbtest::octaveBand(out.right, fc, kFs)}, kFs);
}

// Covers the half-open range [from, to); to must be greater than from, or the mean divides by
// zero.
double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

}

TEST(Listening, DecayTwoSecondsTakesTwoSecondsAt1k) {
    for (int32_t a : kTankAlgorithms) {
        SCOPED_TRACE(kAlgorithmNames[a]);
        VbSettings s = pvbtest::openSettings(a);
        s.decay = 2.0;
        EXPECT_NEAR(bandDecay(s, 1000.0, 5.0), 2.0, 0.2);
    }
}

// One case per tank algorithm for the long renders, so each runs as its own test.
class TankListening : public testing::TestWithParam<int32_t> {};

// The 125 Hz and 8 kHz octave bands sit on the transitions of the 300 Hz and 4.5 kHz shelves, so the
// measured ratios reach about 93 % of the nominal factor; 12 % of slack covers that.
TEST_P(TankListening, LowAndHighMultScaleTheBandDecays) {
    struct Case {
        double fc;
        double lowMult, highMult;
        double ratio;
    };
    // Each case moves one multiplier and leaves the other at 1, so the change in decay can be put
    // down to that one.
    const Case cases[] = {{125.0, 2.0, 1.0, 2.0}, {8000.0, 1.0, 0.5, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fc);
        VbSettings flat = pvbtest::openSettings(GetParam());
        flat.decay = 2.0;
        flat.lowMult = 1.0;
        flat.highMult = 1.0;
        VbSettings shaped = flat;
        shaped.lowMult = c.lowMult;
        shaped.highMult = c.highMult;
        // Dividing by the flat decay in the same band cancels what both renders share. Doubling a
        // 2 s decay gives about 4 s, which the 9 s render still holds.
        const double ratio = bandDecay(shaped, c.fc, 9.0) / bandDecay(flat, c.fc, 9.0);
        EXPECT_NEAR(ratio, c.ratio, 0.12 * c.ratio);
    }
}

TEST_P(TankListening, FreezeHoldsTheLevelThroughThirtySecondsOfSilence) {
    ReverbEngine e;
    e.setSettings(pvbtest::openSettings(GetParam()));
    e.prepare(kFs);
    // Two seconds of noise fill the reverb before the freeze; without them there would be no level
    // to hold.
    render(e, pvbtest::noise(96000, 0.5f, 5));
    VbSettings s = e.settings();
    s.freeze = true;
    e.setSettings(s);
    const Stereo out = render(e, Stereo(static_cast<size_t>(32 * kFs)));
    // With 2 s windows, the first level is taken over seconds 2 to 4 and the last over seconds 30
    // to 32, so the moments right after the freeze stay out of the comparison.
    const size_t w = static_cast<size_t>(2 * kFs);
    const double first = rms(out.left, w, 2 * w) + rms(out.right, w, 2 * w);
    const double last = rms(out.left, out.size() - w, out.size()) + rms(out.right, out.size() - w, out.size());
    // Guards the ratio below, which says nothing if the output was silent from the start.
    EXPECT_GT(first, 1e-3);
    // Half a decibel either way allows a level ratio of about 0.944 to 1.059, so slow growth fails
    // as well as slow decay.
    EXPECT_NEAR(20.0 * std::log10(last / first), 0.0, 0.5);
    EXPECT_FALSE(e.sleeping());
}

INSTANTIATE_TEST_SUITE_P(Listening, TankListening, testing::ValuesIn(kTankAlgorithms),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             // GoogleTest builds test names from this, so the table entries used
                             // must be unique and free of spaces and punctuation.
                             return std::string(kAlgorithmNames[info.param]);
                         });

TEST(Listening, LeftAndRightWetOutputsAreDecorrelated) {
    // Mono input, so any difference between the ears comes from the reverb itself.
    Stereo mono = pvbtest::noise(96000, 0.5f, 11);
    mono.right = mono.left;
    for (int32_t a : kTankAlgorithms) {
        SCOPED_TRACE(kAlgorithmNames[a]);
        ReverbEngine e;
        VbSettings start = pvbtest::openSettings(a);
        start.earlyLevelDb = 0.0;
        e.setSettings(start);
        e.prepare(kFs);
        const Stereo wet = render(e, mono);
        double lr = 0.0, ll = 0.0, rr = 0.0;
        // Skips the first half second, while the reverb is still building up.
        for (size_t i = 24000; i < wet.size(); ++i) {
            lr += static_cast<double>(wet.left[i]) * wet.right[i];
            ll += static_cast<double>(wet.left[i]) * wet.left[i];
            rr += static_cast<double>(wet.right[i]) * wet.right[i];
        }
        ASSERT_GT(ll * rr, 0.0);
        // Normalised to the range -1 to 1, where identical channels give 1. The absolute value
        // below makes a polarity-inverted copy fail too.
        const double correlation = lr / std::sqrt(ll * rr);
        RecordProperty(kAlgorithmNames[a], std::to_string(correlation));
        EXPECT_LT(std::abs(correlation), 0.3);
    }
}

TEST(Listening, AlgorithmChangeHasNoDiscontinuity) {
    // A steady low tone makes the largest sample-to-sample step of the signal itself small and known.
    const size_t n = 48000 * 2;
    Stereo in(n);
    // The largest step of this tone is about 0.5 * 2 * pi * 110 / 48000 = 0.0072.
    for (size_t i = 0; i < n; ++i) in.left[i] = in.right[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 110.0 * i / kFs));
    struct Case {
        int32_t from, to;
    };
    const Case cases[] = {{kAlgorithmPlate, kAlgorithmHall}, {kAlgorithmHall, kAlgorithmRoom},
                          {kAlgorithmRoom, kAlgorithmChamber}, {kAlgorithmChamber, kAlgorithmConvolution},
                          {kAlgorithmConvolution, kAlgorithmPlate}, {kAlgorithmHall, kAlgorithmShimmer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << kAlgorithmNames[c.from] << " -> " << kAlgorithmNames[c.to]);
        ReverbEngine e;
        VbSettings start = pvbtest::openSettings(c.from);
        start.earlyLevelDb = 0.0;
        e.setSettings(start);
        e.prepare(kFs);
        Stereo out(n);
        const size_t at = 48000;
        e.processBlock(in.left.data(), in.right.data(), nullptr, nullptr, out.left.data(), out.right.data(), at);
        VbSettings s = e.settings();
        s.algorithm = c.to;
        e.setSettings(s);
        e.processBlock(in.left.data() + at, in.right.data() + at, nullptr, nullptr, out.left.data() + at,
                       out.right.data() + at, static_cast<int32_t>(n - at));
        // Reads x[i - 1], so from must be at least 1; the smallest start used here is 36000.
        auto maxStep = [&](const std::vector<float>& x, size_t from, size_t to) {
            double m = 0.0;
            for (size_t i = from; i < to; ++i) m = std::max(m, std::abs(static_cast<double>(x[i]) - x[i - 1]));
            return m;
        };
        for (const auto* ch : {&out.left, &out.right}) {
            // The reference is the larger step of the two settled stretches, the last 0.25 s
            // before the change and the last 0.25 s of the render, since the two algorithms may
            // differ in level.
            const double steady = std::max(maxStep(*ch, at - 12000, at), maxStep(*ch, n - 12000, n));
            // Starts 32 samples before the change and runs 2432 past it, about 51 ms, so a click
            // at the switch or shortly after it is caught.
            const double around = maxStep(*ch, at - 32, at + 2400 + 32);
            EXPECT_LE(around, 1.1 * steady + 1e-6);
        }
    }
}
