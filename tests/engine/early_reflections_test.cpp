/*
 * Checks the generated tap lists first, then the delay line that plays them. The playback tests
 * prepare the object, choose an algorithm's taps and then update them with a size factor and two
 * decay times, which yields the delays and weights they compare. The expected output is rebuilt
 * from those same delays and weights, so the list tests and the playback tests complement each
 * other. The last test shows that processing in runs equals processing by single ticks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/early_reflections.h"
#include "run_lengths.h"

using namespace VbDsp;

TEST(EarlyReflections, OnlyRoomHallAndChamberHaveTaps) {
    struct Case {
        int32_t algorithm;
        int32_t count;
    };
    // Algorithm numbers outside the known range, here -1 and 8, give an empty list just like
    // algorithms without reflections.
    const Case cases[] = {{0, 0}, {1, 24}, {2, 16}, {3, 24}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {-1, 0}, {8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(generateErTaps(c.algorithm, ch).count, c.count);
    }
}

TEST(EarlyReflections, TapListsAreNormalizedRepeatableAndDifferPerEar) {
    struct Case {
        int32_t algorithm;
        double minMs, maxMs;
    };
    const Case cases[] = {{1, 0.8, 48.0}, {2, 0.8, 95.0}, {3, 0.5, 36.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        const ErTapList l = generateErTaps(c.algorithm, 0);
        const ErTapList r = generateErTaps(c.algorithm, 1);
        const ErTapList again = generateErTaps(c.algorithm, 0);
        // The squared gains of a list add up to 1, so lists with 16 and 24 taps carry the same
        // energy. Tap times may pass the nominal range by 15 %: for algorithm 1 that is 0.68 to
        // 55.2 ms. The ears need only one differing time to pass.
        double sum = 0.0;
        bool differs = false;
        for (int i = 0; i < l.count; ++i) {
            sum += l.taps[i].gain * l.taps[i].gain;
            EXPECT_EQ(l.taps[i].ms, again.taps[i].ms);
            EXPECT_EQ(l.taps[i].gain, again.taps[i].gain);
            EXPECT_GE(l.taps[i].ms, c.minMs * 0.85);
            EXPECT_LE(l.taps[i].ms, c.maxMs * 1.15);
            EXPECT_GE(l.taps[i].order, 1);
            EXPECT_LE(l.taps[i].order, 3);
            differs = differs || l.taps[i].ms != r.taps[i].ms;
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        EXPECT_TRUE(differs);
    }
}

TEST(EarlyReflections, ChamberLeftTapsMatchTheDocumentedStart) {
    const ErTapList l = generateErTaps(3, 0);
    ASSERT_EQ(l.count, 24);
    struct Case {
        double ms, gain;
    };
    const Case cases[] = {{2.5730, 0.2580}, {3.6438, 0.2778}, {4.5173, 0.2722}, {5.3816, -0.2439}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The margin is half a unit in the fourth decimal, the precision of the listed values.
        EXPECT_NEAR(l.taps[i].ms, cases[i].ms, 5e-5);
        EXPECT_NEAR(l.taps[i].gain, cases[i].gain, 5e-5);
        EXPECT_EQ(l.taps[i].order, 1);
    }
}

TEST(EarlyReflections, SizeScalesTapTimes) {
    EarlyReflections er;
    er.prepare(48000.0);
    er.setTaps(2);
    struct Case {
        double size, factor;
    };
    // The factor is 0.5 plus the size, with the size limited to 0 to 1. At size 0 a tap at 10 ms
    // plays after 0.5 * 10 * 48 = 240 samples, and no delay may fall below one sample.
    const Case cases[] = {{0.0, 0.5}, {0.5, 1.0}, {1.0, 1.5}, {-1.0, 0.5}, {2.0, 1.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        er.updateTaps(erSizeScale(c.size), 1.8, 1.08);
        for (int i = 0; i < er.taps(0).count; ++i)
            EXPECT_DOUBLE_EQ(er.delays(0)[i], std::max(c.factor * er.taps(0).taps[i].ms * 48.0, 1.0));
    }
}

TEST(EarlyReflections, ImpulsePlaysEachTapAtItsDelay) {
    // The output is the tap pattern of each reflection order through that order's lowpass (9, 6 and 4 kHz).
    EarlyReflections er;
    er.prepare(48000.0);
    er.setTaps(1);
    // Decay times of 1000 s leave the weights almost at the plain tap gains: a tap at 48 ms keeps
    // 99.97 %.
    er.updateTaps(1.0, 1000.0, 1000.0);
    // The 3000 samples last 62.5 ms, longer than the latest time this algorithm's taps may have,
    // 55.2 ms.
    std::vector<double> outL(3000, 0.0);
    for (int i = 0; i < 3000; ++i) outL[i] = er.tick(i == 0 ? 1.0 : 0.0, 0.0).earlyL;
    std::vector<std::vector<double>> byOrder(3, std::vector<double>(3000, 0.0));
    for (int i = 0; i < er.taps(0).count; ++i) {
        const double d = er.delays(0)[i];
        const int n = static_cast<int>(d);
        const double f = d - n;
        std::vector<double>& pattern = byOrder[er.taps(0).taps[i].order - 1];
        // A fractional delay is split linearly over two samples. A delay of 100.25 puts 0.75 of
        // the gain at index 99 and 0.25 at index 100, because a delay of one sample already sounds
        // at index 0. The minimum delay of one keeps n - 1 from going negative.
        pattern[n - 1] += er.gains(0)[i] * (1.0 - f);
        pattern[n] += er.gains(0)[i] * f;
    }
    std::vector<double> expected(3000, 0.0);
    const double corners[3] = {9000.0, 6000.0, 4000.0};
    for (int o = 0; o < 3; ++o) {
        OnePole lowpass;
        lowpass.k = onePoleCoefficient(corners[o], 48000.0);
        for (int i = 0; i < 3000; ++i) expected[i] += lowpass.tick(byOrder[o][i]);
    }
    for (int i = 0; i < 3000; ++i) ASSERT_NEAR(outL[i], expected[i], 1e-6) << i;
}

TEST(EarlyReflections, WeightsFadeSixtyDecibelsOverTheDecayTimes) {
    EarlyReflections er;
    er.prepare(48000.0);
    er.setTaps(3);
    er.updateTaps(1.0, 0.05, 0.02);
    for (int i = 0; i < er.taps(0).count; ++i) {
        const double t = er.delays(0)[i] / 48000.0;
        // The first decay time shapes the audible gains and the second the feed gains. At 25 ms, a
        // time of 0.05 s leaves 10^-1.5, about 0.032. Dividing by the tap gain also removes its
        // sign.
        EXPECT_NEAR(er.gains(0)[i] / er.taps(0).taps[i].gain, std::pow(10.0, -3.0 * t / 0.05), 1e-12);
        EXPECT_NEAR(er.feedGains(0)[i] / er.taps(0).taps[i].gain, std::pow(10.0, -3.0 * t / 0.02), 1e-12);
    }
}

TEST(EarlyReflections, RunsOfAnyLengthMatchSampleBySampleTicks) {
    // Taps change between runs: the size moves every run and the algorithm part-way through.
    const pvbtest::StereoInput in = pvbtest::noiseInput(12000);  // several trips round the ring
    // The tap list changes each 40 runs, before the update that derives delays from it. Size steps
    // through 0 to 1 and the second decay time through 0.20 to 0.24 s, so delays and weights
    // differ between neighbouring runs.
    auto controls = [](EarlyReflections& er, int run, size_t, int32_t) {
        if (run % 40 == 0) er.setTaps(1 + (run / 40) % 3);
        er.updateTaps(erSizeScale(0.1 * (run % 11)), 1.8, 0.2 + 0.01 * (run % 5));
    };
    for (const pvbtest::RunPattern& c : pvbtest::runPatterns()) {
        SCOPED_TRACE(c.name);
        // Two objects are needed because each keeps its own delay line and filter state while the
        // same input and controls pass through both.
        EarlyReflections blocked, ticked;
        blocked.prepare(48000.0);
        ticked.prepare(48000.0);
        pvbtest::expectRunsMatchTicks(blocked, ticked, in, c.runs, controls);
    }
}
