/*
 * Checks a sixteen-line reverb tank at 48 kHz, partly through the free functions that design its
 * lengths and loop filters and partly through the state the tank exposes after running. Controls
 * set on a running tank take effect at a control update, once every 32 samples, so tests tick at
 * least once before reading delays or filters. Exact comparisons are used where the arithmetic
 * must agree to the bit. The last test replays one scenario in differently sized runs and compares
 * each result with a sample-by-sample reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>
#include <numeric>

#include "engine/constants.h"
#include "engine/fdn_tank.h"
#include "engine/filters.h"
#include "engine/random.h"
#include "engine/simd.h"
#include "engine_render.h"
#include "tests/support/alloc_counter.h"

using namespace VbDsp;

namespace {

// Runs one control update so the tank designs its lengths and filters.
void runUpdate(FdnTank& tank) {
    double l = 0.0, r = 0.0;
    // A tick is one sample, so this reaches a control update only on a fresh or just reset tank,
    // or when the sample count stands on a multiple of 32. Anywhere else it merely advances the
    // tank by one silent sample.
    tank.tick(0.0, 0.0, 0.0, 0.0, l, r);
}

}

TEST(FdnTank, DesignsTheDocumentedLengthsAt48k) {
    struct Case {
        TankType type;
        std::array<int32_t, 16> allpasses;
        std::array<int32_t, 16> lines;
    };
    const Case cases[] = {
        {TankType::kHall,
         {25, 46, 84, 39, 71, 32, 60, 27, 55, 87, 38, 79, 35, 66, 30, 56},
         {1471, 1579, 1667, 1931, 2011, 2239, 2503, 2633, 2819, 3251, 3169, 3613, 4079, 4297, 4999, 5179}},
        {TankType::kPlate,
         {15, 28, 51, 23, 43, 19, 36, 16, 33, 53, 26, 46, 22, 39, 18, 34},
         {1277, 1361, 1423, 1613, 1657, 1801, 1979, 2063, 2311, 2579, 2477, 2939, 3163, 3361, 3571, 3779}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // Size 0.5 with a decay of 1.8 is the neutral point: the scale is exactly 1.0, so the
        // tables above are the unscaled lengths.
        EXPECT_EQ(fdnLengthScale(c.type, 0.5, 1.8), 1.0);
        const FdnLengths got = designFdnLineLengths(c.type, 1.0, 48000.0);
        EXPECT_EQ(got.allpasses, c.allpasses);
        EXPECT_EQ(got.lines, c.lines);

        // This tank keeps its default controls, so the same tables also pin those defaults to a
        // length scale of 1.0.
        FdnTank tank;
        tank.prepare(48000.0);
        tank.setType(c.type);
        runUpdate(tank);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(tank.lineDelays().delays()[i], c.lines[i]);
            // The loop filters must work from the whole trip, delay line plus allpass, or the
            // decay would come out too long. The first hall loop is 1471 + 25 = 1496 samples.
            EXPECT_EQ(tank.loopFilters().loopLengths()[i], c.lines[i] + c.allpasses[i]);
        }
    }
}

TEST(FdnTank, LengthScaleRoundsInTheLogDomain) {
    struct Case {
        TankType type;
        double size, decay, expected;
    };
    // Each expected value is exp(k / 200) with a whole k, so scales move in steps of about half a
    // percent. At the smallest size and shortest decay the chamber stops at k = -236 where the
    // others reach -241; at the longest decay it shares -58 with the hall.
    const Case cases[] = {
        {TankType::kPlate, 0.0, 0.1, std::exp(-241.0 / 200.0)},
        {TankType::kRoom, 0.0, 0.1, std::exp(-241.0 / 200.0)},
        {TankType::kHall, 0.0, 0.1, std::exp(-241.0 / 200.0)},
        {TankType::kChamber, 0.0, 0.1, std::exp(-236.0 / 200.0)},
        {TankType::kHall, 1.0, 20.0, std::exp(45.0 / 200.0)},
        {TankType::kHall, 0.0, 20.0, std::exp(-58.0 / 200.0)},
        {TankType::kPlate, 1.0, 20.0, std::exp(45.0 / 200.0)},
        {TankType::kChamber, 0.0, 20.0, std::exp(-58.0 / 200.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << " size " << c.size << " decay "
                                        << c.decay);
        EXPECT_DOUBLE_EQ(fdnLengthScale(c.type, c.size, c.decay), c.expected);
    }
    // The same results as plain decimals, so a slip in the exponents of the table cannot go
    // unnoticed.
    EXPECT_NEAR(fdnLengthScale(TankType::kPlate, 0.0, 0.1), 0.2997, 1e-4);
    EXPECT_NEAR(fdnLengthScale(TankType::kChamber, 0.0, 0.1), 0.3073, 1e-4);
    EXPECT_NEAR(fdnLengthScale(TankType::kHall, 1.0, 20.0), 1.2523, 1e-4);
    EXPECT_NEAR(fdnLengthScale(TankType::kHall, 0.0, 20.0), 0.7483, 1e-4);
}

TEST(FdnTank, LoopFilterLosesSixtyDecibelsPerDecayTime) {
    const double fs = 48000.0;
    // A 2 s decay, doubled to 4 s below 300 Hz and halved to 1 s above 4500 Hz.
    const LoopBands bands{2.0, 2.0, 300.0, 0.5, 4500.0};
    const double m = 3000.0;
    const LineLoopFilter f = designLineLoopFilter(m, bands, fs);
    // For 3000 samples this is -60 * 3000 / 96000 = -1.875 dB a trip. The low band loses half of
    // that, so lowDb is +0.9375; the high band loses twice as much, so highDb is -1.875.
    EXPECT_DOUBLE_EQ(f.gainDb, -60.0 * m / (2.0 * fs));
    EXPECT_DOUBLE_EQ(f.gainDb + f.lowDb, -60.0 * m / (4.0 * fs));
    EXPECT_DOUBLE_EQ(f.gainDb + f.highDb, -60.0 * m / (1.0 * fs));
    // DC sees the broadband gain plus the low shelf; Nyquist the broadband gain plus the high shelf.
    auto dbAt = [&](double w) {
        auto mag = [&](const BiquadCoefficients& c) {
            const std::complex<double> z = std::polar(1.0, w);
            return std::abs((c.b0 + c.b1 / z + c.b2 / (z * z)) / (1.0 + c.a1 / z + c.a2 / (z * z)));
        };
        // No separate gain is multiplied in, so the broadband gain has to be folded into the shelf
        // coefficients already.
        return 20.0 * std::log10(mag(f.lowShelf) * mag(f.highShelf));
    };
    EXPECT_NEAR(dbAt(0.0), f.gainDb + f.lowDb, 1e-9);
    EXPECT_NEAR(dbAt(kPi), f.gainDb + f.highDb, 1e-9);
    // The formula would ask for -12500 dB here; the design stops at -120 dB, and the zero
    // tolerance makes that limit exact.
    EXPECT_NEAR(designLineLoopFilter(1e6, LoopBands{0.1, 1, 300, 1, 4500}, fs).gainDb, -120.0, 0.0);
}

TEST(FdnTank, FlatBandsGiveIdentityToneCorrection) {
    FdnTank tank;
    tank.prepare(48000.0);
    tank.setType(TankType::kHall);
    pvbtest::changeControls(tank, [](SlotControls& c) {
        c.lowMult = 1.0;
        c.highMult = 1.0;
    });
    runUpdate(tank);
    for (const auto& f : tank.loopFilters().lines()) {
        EXPECT_EQ(f.lowDb, 0.0);
        EXPECT_EQ(f.highDb, 0.0);
    }
    EXPECT_EQ(tank.loopFilters().toneCorrection().lowDb, 0.0);
    EXPECT_EQ(tank.loopFilters().toneCorrection().highDb, 0.0);
    const ToneCorrection& tone = tank.loopFilters().toneCorrection();
    for (const BiquadCoefficients& c : {tone.lowShelf, tone.highShelf}) {
        // The poles need not be zero. A numerator equal to the denominator cancels it, which
        // leaves a gain of one at every frequency.
        EXPECT_NEAR(c.b0, 1.0, 1e-15);
        EXPECT_NEAR(c.b1, c.a1, 1e-15);
        EXPECT_NEAR(c.b2, c.a2, 1e-15);
    }
}

TEST(FdnTank, ToneCorrectionUndoesTheWeightedMeanShelf) {
    FdnTank tank;
    tank.prepare(48000.0);
    tank.setType(TankType::kHall);
    runUpdate(tank);
    // Weights each line's high shelf by its loop length, so long loops count for more. If all
    // sixteen lines had -2 dB, the correction would be +2 dB, and it is held within 12 dB either
    // way.
    double w = 0.0, high = 0.0;
    for (int i = 0; i < 16; ++i) {
        w += tank.loopFilters().loopLengths()[i];
        high += tank.loopFilters().loopLengths()[i] * tank.loopFilters().lines()[i].highDb;
    }
    EXPECT_NEAR(tank.loopFilters().toneCorrection().highDb, std::clamp(-high / w, -12.0, 12.0), 1e-12);
    // The hall's default highs fade faster than its middle band, so the correction has to be a
    // boost.
    EXPECT_GT(tank.loopFilters().toneCorrection().highDb, 0.0);
    EXPECT_EQ(tank.loopFilters().toneCorrection().lowDb, 0.0);
}

TEST(FdnTank, SizeChangeGlidesAtMost2_56SamplesPerUpdate) {
    FdnTank tank;
    tank.prepare(48000.0);
    tank.setType(TankType::kHall);
    runUpdate(tank);
    const auto before = tank.lineDelays().delays();
    pvbtest::changeControls(tank, [](SlotControls& c) { c.size = 1.0; });
    std::array<double, 16> last = before;
    bool moved = false;
    for (int u = 0; u < 200; ++u) {
        // Thirty-two ticks contain exactly one control update, whatever the starting phase, so
        // each pass of the outer loop sees a single glide step.
        for (int s = 0; s < 32; ++s) runUpdate(tank);
        for (int i = 0; i < 16; ++i) {
            EXPECT_LE(std::abs(tank.lineDelays().delays()[i] - last[i]), 2.56 + 1e-12);
            // Without this flag, delays that never moved would satisfy the limit above and pass.
            moved = moved || tank.lineDelays().delays()[i] != last[i];
        }
        last = tank.lineDelays().delays();
    }
    EXPECT_TRUE(moved);
    // A reset snaps to the targets at the first update.
    tank.reset();
    // Size goes from one end of its range to the other between the reset and the update, so
    // equality with the targets means the glide was bypassed.
    pvbtest::changeControls(tank, [](SlotControls& c) { c.size = 0.0; });
    runUpdate(tank);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(tank.lineDelays().delays()[i], tank.lineDelays().targets()[i]);
}

TEST(FdnTank, ModDepthZeroKeepsRotationsAtIdentity) {
    FdnTank tank;
    tank.prepare(48000.0);
    tank.setType(TankType::kPlate);
    pvbtest::changeControls(tank, [](SlotControls& c) { c.modDepth = 0.0; });
    double l, r;
    // One second spans 1500 control updates, enough for a modulator that still drifted at zero
    // depth to show up.
    for (int i = 0; i < 48000; ++i) tank.tick(i == 0 ? 1.0 : 0.0, 0.0, 0.0, 0.0, l, r);
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(tank.rotation().cosine[p], 1.0);
        EXPECT_EQ(tank.rotation().sine[p], 0.0);
    }
}

TEST(FdnTank, FreezeHoldsTheLevelAndShutsOutInput) {
    FdnTank tank;
    tank.prepare(48000.0);
    tank.setType(TankType::kHall);
    double l, r;
    XorShift32 noise;
    for (int i = 0; i < 48000; ++i) tank.tick(0.3 * noise.nextBipolar(), 0.3 * noise.nextBipolar(), 0.0, 0.0, l, r);
    pvbtest::changeControls(tank, [](SlotControls& c) { c.freeze = true; });
    // Runs two seconds with the same constant on both inputs and both early-reflection feeds, and
    // returns the mean power of the two outputs together.
    auto meanPower = [&](double in) {
        double sum = 0.0;
        for (int i = 0; i < 96000; ++i) {
            tank.tick(in, in, in, in, l, r);
            sum += l * l + r * r;
        }
        return sum / 96000.0;
    };
    // The result is dropped: these two seconds let the freeze ramp finish before the reference
    // level is taken.
    meanPower(0.0);
    const double first = meanPower(0.0);
    // Six seconds of constant input against a closed gate; anything leaking in would build up in
    // the loop and shift the later reading.
    for (int s = 0; s < 3; ++s) meanPower(0.3);
    const double later = meanPower(0.0);
    // Rules out a silent tank, for which the ratio below would mean nothing.
    EXPECT_GT(first, 1e-3);
    EXPECT_NEAR(10.0 * std::log10(later / first), 0.0, 0.2);
    EXPECT_EQ(tank.inputGain(), 0.0);
    EXPECT_EQ(tank.frozenAmount(), 1.0);
}

TEST(FdnTank, ResetWhileFrozenStartsFrozen) {
    FdnTank tank;
    tank.setType(TankType::kRoom);
    // Freeze is already on when prepare runs, so the tank must start with its input gain at 0 and
    // not ramp down to it. A ramp would let the first samples in, and the exact zeros below would
    // fail.
    pvbtest::changeControls(tank, [](SlotControls& c) { c.freeze = true; });
    tank.prepare(48000.0);
    EXPECT_EQ(tank.inputGain(), 0.0);
    EXPECT_EQ(tank.frozenAmount(), 1.0);
    XorShift32 noise;
    for (int i = 0; i < 4800; ++i) {
        const double x = noise.nextBipolar();
        double l, r;
        tank.tick(x, -x, x, -x, l, r);
        ASSERT_EQ(l, 0.0) << i;
        ASSERT_EQ(r, 0.0) << i;
    }
    EXPECT_EQ(tank.takeEnergy(), 0.0);
}

// Runs of any length, on either vector path, give exactly the per-sample output: through a size glide (fractional,
// interpolated reads), a freeze ramp and back, with early-reflection feeds.
TEST(FdnTank, RunsMatchSingleSamplesOnBothVectorPaths) {
    struct Case {
        const char* name;
        std::vector<int32_t> pattern;
        bool wide;
    };
    const Case cases[] = {
        {"runs of 32, narrow", {32}, false}, {"mixed runs, narrow", {7, 13, 32, 1, 29, 3}, false},
        {"runs of 32, wide", {32}, true},    {"mixed runs, wide", {5, 32, 17, 2, 31}, true},
    };
    const int total = 48000;
    auto render = [&](const std::vector<int32_t>& pattern, bool wide, std::vector<double>& out) {
        FdnTank tank;
        tank.prepare(48000.0);
        tank.setType(TankType::kRoom);
        tank.setWideVectors(wide);
        pvbtest::changeControls(tank, [](SlotControls& c) {
            c.modDepth = 1.0;
            c.modRate = 3.0;
        });
        XorShift32 noise;
        noise.seed(9);
        std::vector<double> in(total), feed(total);
        for (int i = 0; i < total; ++i) {
            in[i] = i < 4800 ? 0.3 * noise.nextBipolar() : 0.0;
            feed[i] = 0.1 * noise.nextBipolar();
        }
        // Left fills the first half of the buffer and right the second, hence the total + i offset
        // below.
        out.assign(2 * total, 0.0);
        size_t next = 0;
        bool clean = true;
        for (int i = 0; i < total;) {
            // Controls change only where a run may start: every 32 samples, at the control updates.
            pvbtest::changeControls(tank, [&](SlotControls& c) {
                // 12000, 24000 and 30016 are all multiples of 32, so every run pattern meets these
                // changes on the same sample.
                if (i >= 12000) c.size = 0.9;
                c.freeze = i >= 24000 && i < 30016;
            });
            const int32_t want = std::min<int32_t>(pattern[next++ % pattern.size()], total - i);
            pvbtest::AllocScope scope;
            // The returned count may be smaller than the one asked for, so the loop advances by m.
            // The feeds follow in endBlock, which takes no count and so completes the run just
            // opened.
            const int32_t m = tank.beginBlock(&in[i], &in[i], want, &out[i], &out[total + i]);
            tank.endBlock(&feed[i], &feed[i]);
            clean = clean && scope.counts().clean();
            i += m;
        }
        EXPECT_TRUE(clean) << "a run allocated, freed or locked";
    };
    std::vector<double> reference;
    render({1}, false, reference);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The skip leaves the whole test, so the narrow cases stand first in the table and have
        // been checked by then.
        if (c.wide && !cpuFeatures().avx2) GTEST_SKIP() << "no AVX2 here";
        std::vector<double> got;
        render(c.pattern, c.wide, got);
        ASSERT_EQ(got.size(), reference.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin(), [](double a, double b) {
            // Compares bytes, which is stricter than ==: 0.0 and -0.0 count as different.
            return std::memcmp(&a, &b, sizeof a) == 0;
        }));
    }
}
