/*
 * Drives ReverbEngine through its public calls and compares what comes out with numbers worked out
 * in the tests. Most tests build a fresh engine, set its settings first and call prepare second,
 * then push noise or an impulse through processBlock, directly or through render, and look at the
 * output, the wet and ducking meters or the engine's state. The others check the predelay and
 * ducking formulas and the predelay line on their own. The last three tests compare whole renders:
 * two equal engines, the narrow and wide vector paths, and pinned hashes of every output bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bit_hash.h"
#include "engine/convolution_engine.h"
#include "engine/fft.h"
#include "engine/reverb_engine.h"
#include "engine_render.h"

using namespace VbDsp;
using pvbtest::render;
using pvbtest::Stereo;

namespace {

// Largest magnitude in x from index `from` up to but not including `to`. The end is cut to the
// vector's size, so the default reads to the end, and an empty range gives 0.
double peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    double p = 0.0;
    for (size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::abs(static_cast<double>(x[i])));
    return p;
}

// Calls run(k, offset, n) for the k-th run over `total` samples, in runs of 37, 301, 301, 37, ... samples.
template <class Run>
void inUnevenRuns(size_t total, Run run) {
    // k counts runs and i counts samples. The last run is cut to what is left, so 400 samples give
    // runs of 37, 301 and 62. Neither 37 nor 301 is a multiple of 32, so runs drift against the
    // engine's 32-sample control ticks and split them at changing places.
    for (size_t i = 0, k = 0; i < total; ++k) {
        const auto n = static_cast<int32_t>(std::min<size_t>(k % 3 == 0 ? 37 : 301, total - i));
        run(k, i, n);
        i += static_cast<size_t>(n);
    }
}

}

TEST(ReverbEngine, PredelayFollowsSyncAndClampsTo500Ms) {
    struct Case {
        bool sync;
        int32_t note;
        // The free time in ms counts only with sync off, and the tempo only with sync on.
        double ms, tempo, expected;
        bool overflow;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Synced times are fractions of a beat of 60000 / tempo ms. Note 11 is a whole beat: 500 ms at
    // 120, and 1000 ms at 60, which is cut to 500 and sets the overflow flag. Note 8 is half a
    // beat, 300 ms at 100. Notes outside the table take its nearest end, so 99 at 240 gives one
    // beat of 250 ms and -4 gives note 0. A zero, infinite or NaN tempo gives the same result as
    // 120. A free time cut from 600 to 500 does not set the flag.
    const Case cases[] = {
        {false, 0, 18.0, 0.0, 18.0, false},   {false, 0, 600.0, 0.0, 500.0, false},
        {false, 0, -5.0, 0.0, 0.0, false},    {false, 0, nan, 0.0, 0.0, false},
        {true, 11, 0.0, 0.0, 500.0, false},   {true, 11, 0.0, inf, 500.0, false},
        {true, 11, 0.0, nan, 500.0, false},   {true, 11, 0.0, 60.0, 500.0, true},
        {true, 11, 0.0, 120.0, 500.0, false}, {true, 0, 0.0, 120.0, 31.25, false},
        {true, 8, 0.0, 100.0, 300.0, false},  {true, 99, 0.0, 240.0, 250.0, false},
        {true, -4, 0.0, 120.0, 31.25, false}, {true, 10, 0.0, 120.0, 1000.0 / 3.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sync << " note " << c.note << " ms " << c.ms << " tempo " << c.tempo);
        // Starts as the opposite of the expected flag, so the call has to write it in both cases;
        // a call that left it alone would fail.
        bool overflow = !c.overflow;
        EXPECT_DOUBLE_EQ(effectivePredelayMs(c.sync, c.note, c.ms, c.tempo, &overflow), c.expected);
        EXPECT_EQ(overflow, c.overflow);
    }
}

TEST(ReverbEngine, PredelayDelaysTheWetImpulse) {
    // Index of the first sample that is not zero on either side, or the output's length if all of
    // it is silent.
    auto firstSound = [](double ms) {
        ReverbEngine e;
        VbSettings s = pvbtest::openSettings(kAlgorithmHall);
        s.predelayMs = ms;
        s.earlyLevelDb = 0.0;
        e.setSettings(s);
        e.prepare(48000.0);
        const Stereo out = render(e, pvbtest::impulse(30000));
        size_t first = 0;
        while (first < out.size() && out.left[first] == 0.0f && out.right[first] == 0.0f) ++first;
        return first;
    };
    struct Case {
        double ms;
        size_t delay;
    };
    // At 48 kHz 1 ms is 48 samples, so 10 ms is 480. 800 ms is cut to 500 ms and lands on the same
    // 24000 samples as the case before it.
    const Case cases[] = {{10.0, 480}, {250.0, 12000}, {500.0, 24000}, {800.0, 24000}};
    // The reverb has its own delay before the first sound. Measuring it at 0 ms lets the cases
    // check only what the predelay adds. The render must be longer than this base plus 24000
    // samples, or the longest cases would find nothing.
    const size_t base = firstSound(0.0);
    ASSERT_LT(base, 30000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(firstSound(c.ms), base + c.delay);
    }
}

TEST(ReverbEngine, PredelayChangeCrossfadesOver20Ms) {
    PredelayLine p;
    p.prepare(48000.0);
    // 20 ms and 500 ms at 48 kHz.
    ASSERT_EQ(p.fadeLength, 960);
    ASSERT_EQ(p.maxDelay, 24000);
    p.reset();
    // The input is a ramp whose value is its own sample index, so an output value tells which
    // sample was read: with a delay of d, sample i gives i - d. The right side gets the negated
    // ramp and must mirror the left at every sample, also during the fade.
    std::vector<double> out;
    auto run = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            double l, r;
            p.tick(i, -i, l, r);
            EXPECT_EQ(r, -l);
            out.push_back(l);
        }
    };
    run(0, 200);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(out[i], i);
    // The new delay takes effect with the next tick, so sample 200 is already step 1 of the fade.
    p.targetDelay = 100;
    run(200, 2000);
    for (int k = 1; k <= 960; ++k) {
        const int i = 199 + k;
        // The fade weight is a smoothstep, flat at both ends. Halfway, at k = 480, x and s are
        // both 0.5; sample 679 then mixes 579 and 679 to 629. At k = 960 s is 1 and only the new
        // delay is left.
        const double x = k / 960.0, s = x * x * (3.0 - 2.0 * x);
        ASSERT_NEAR(out[i], (i - 100) * s + i * (1.0 - s), 1e-9) << k;
    }
    // The last fade step was sample 1159. From here one delay is read without mixing, so the
    // values must be exact.
    for (int i = 1160; i < 2000; ++i) ASSERT_EQ(out[i], i - 100);
}

TEST(ReverbEngine, DuckerKneeAndRatio) {
    struct Case {
        double over, amount, expected;
    };
    // The knee reaches 3 dB to each side of the threshold and follows (over + 3)^2 / 18: 0 gives 9
    // / 18 = 0.5, and 3 gives 36 / 18 = 2. Above it the reduction is two thirds of the overshoot,
    // so 12 gives 8, and both parts meet at 2 dB. 60 would give 40 and is capped at the amount of
    // 24. An amount of zero or less turns ducking off.
    const Case cases[] = {{-10.0, 24.0, 0.0}, {-3.0, 24.0, 0.0}, {0.0, 24.0, 0.5},     {3.0, 24.0, 2.0},
                          {12.0, 24.0, 8.0},  {60.0, 24.0, 24.0}, {12.0, 0.0, 0.0},    {12.0, -5.0, 0.0},
                          {1.0, 24.0, 16.0 / 18.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.over << " " << c.amount);
        EXPECT_DOUBLE_EQ(duckGainReduction(c.over, c.amount), c.expected);
    }
}

TEST(ReverbEngine, ControlsSnapToTheirTargetsAtReset) {
    struct Case {
        double earlyDb;
        double expectedGain;
    };
    // -60 dB is the bottom of the range and means silence, an exact 0 and not 0.001. Just above
    // it, at -59.99 dB, the usual 10^(dB / 20) applies.
    const Case cases[] = {{-60.0, 0.0}, {-59.99, std::pow(10.0, -59.99 / 20.0)}, {0.0, 1.0}, {6.0, std::pow(10.0, 0.3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.earlyDb);
        ReverbEngine e;
        pvbtest::changeSettings(e, [&](VbSettings& v) { v.earlyLevelDb = c.earlyDb; v.lateLevelDb = -60.0; });
        e.prepare(48000.0);
        // An exact match straight after prepare, before any sample, shows that the gain starts on
        // its target and does not glide there from some other value.
        EXPECT_EQ(e.earlyGain().current, c.expectedGain);
        EXPECT_EQ(e.lateGain().current, 0.0);
    }
}

TEST(ReverbEngine, CutFiltersSwitchOffAtTheirLimits) {
    struct Case {
        double fs, lowCut, highCut;
        bool lowOn, highOn;
    };
    // The low cut is off at 10 Hz and on just above. The high cut is off at 22000 Hz whatever the
    // rate, as the 192 kHz case shows. At lower rates it goes off earlier: between 19800 and 19900
    // Hz at 44.1 kHz and between 3500 and 3700 Hz at 8 kHz, which fits 0.45 times the rate (19845
    // and 3600).
    const Case cases[] = {
        {48000.0, 10.0, 22000.0, false, false},    {48000.0, 10.01, 21500.0, true, true},
        {48000.0, 250.0, 9000.0, true, true},      {44100.0, 250.0, 19900.0, true, false},
        {44100.0, 250.0, 19800.0, true, true},     {8000.0, 250.0, 3700.0, true, false},
        {8000.0, 250.0, 3500.0, true, true},       {192000.0, 1000.0, 22000.0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fs << " " << c.lowCut << " " << c.highCut);
        ReverbEngine e;
        pvbtest::changeSettings(e, [&](VbSettings& v) { v.lowCut = c.lowCut; v.highCut = c.highCut; });
        e.prepare(c.fs);
        EXPECT_EQ(e.lowCutOn(), c.lowOn);
        EXPECT_EQ(e.highCutOn(), c.highOn);
    }
}

TEST(ReverbEngine, MixExtremesGiveWetOnlyOrDryTimesGain) {
    const Stereo in = pvbtest::noise(9600, 0.5f);
    {
        ReverbEngine e;
        pvbtest::changeSettings(e, [&](VbSettings& v) { v.mix = 0.0; v.outputDb = -6.0; });
        e.prepare(48000.0);
        const Stereo out = render(e, in);
        // -6 dB is a factor of about 0.501. It is rounded to float as the samples are, and the
        // comparison allows for a few units in the last place.
        const float g = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_FLOAT_EQ(out.left[i], in.left[i] * g) << i;
            ASSERT_FLOAT_EQ(out.right[i], in.right[i] * g) << i;
        }
    }
    {
        // With the wet path muted, mix 1 leaves nothing of the dry signal.
        ReverbEngine e;
        pvbtest::changeSettings(e, [&](VbSettings& v) { v.mix = 1.0; v.lateLevelDb = -60.0; });
        e.prepare(48000.0);
        const Stereo out = render(e, in);
        EXPECT_EQ(peak(out.left), 0.0);
        EXPECT_EQ(peak(out.right), 0.0);
    }
}

TEST(ReverbEngine, WidthScalesTheWetSideAndTheWetMeterReadsAfterIt) {
    struct Case {
        double width, side;
    };
    // Width is clamped to 0..2.
    const Case cases[] = {{0.0, 0.0}, {0.5, 0.5}, {2.0, 2.0}, {3.0, 2.0}, {-1.0, 0.0}};
    const Stereo in = pvbtest::noise(9600, 0.5f);
    // Calls processBlock itself because it passes the wet meter's buffer; a null pointer means
    // that no meter is wanted.
    auto run = [&](double width, std::vector<float>* wet) {
        ReverbEngine e;
        pvbtest::changeSettings(e, [&](VbSettings& v) { v.algorithm = kAlgorithmHall; v.width = width; });
        e.prepare(48000.0);
        Stereo out(in.size());
        e.processBlock(in.left.data(), in.right.data(), nullptr, nullptr, out.left.data(), out.right.data(),
                       static_cast<int32_t>(in.size()), wet ? wet->data() : nullptr, nullptr);
        return out;
    };
    // Width 1 leaves the sides as they are, so this render is the reference for all widths. The
    // peak check below keeps the comparison from passing on silence.
    const Stereo unit = run(1.0, nullptr);
    ASSERT_GT(peak(unit.left), 0.01);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<float> wet(in.size());
        const Stereo out = run(c.width, &wet);
        for (size_t i = 0; i < in.size(); ++i) {
            // Width must scale the difference of the channels and leave their mean alone. A left
            // of 0.3 and a right of 0.1 have mid 0.2 and side 0.1; at width 2 the side becomes 0.2
            // and the channels 0.4 and 0.
            const double mid = (out.left[i] + out.right[i]) / 2.0, side = (out.left[i] - out.right[i]) / 2.0;
            ASSERT_NEAR(mid, (unit.left[i] + unit.right[i]) / 2.0, 1e-6) << i;
            ASSERT_NEAR(side, c.side * (unit.left[i] - unit.right[i]) / 2.0, 1e-6) << i;
            // The meter can equal the louder output channel only because these settings put
            // nothing but the wet signal, at unity gain, into the output.
            ASSERT_EQ(wet[i], std::max(std::abs(out.left[i]), std::abs(out.right[i]))) << i;
        }
        // Without the meter the engine takes its shortcut for settled gains; the output is the same to the bit.
        const Stereo plain = run(c.width, nullptr);
        EXPECT_EQ(plain.left, out.left);
        EXPECT_EQ(plain.right, out.right);
    }
}

TEST(ReverbEngine, BypassFadesToDryAndBackOver10Ms) {
    ReverbEngine e;
    pvbtest::changeSettings(e, [&](VbSettings& v) { v.algorithm = kAlgorithmHall; v.mix = 0.5; });
    e.prepare(48000.0);
    const Stereo in = pvbtest::noise(48000, 0.5f);
    Stereo out(in.size());
    // Processes one stretch of the same signal on the same engine, so the reverb and the fade
    // carry on from one call to the next.
    auto run = [&](size_t from, size_t to) {
        e.processBlock(in.left.data() + from, in.right.data() + from, nullptr, nullptr, out.left.data() + from,
                       out.right.data() + from, static_cast<int32_t>(to - from));
    };
    run(0, 9600);
    // The changed copy goes back through setSettings without another prepare, which would reset
    // the state and hide the fade.
    VbSettings s = e.settings();
    s.bypass = true;
    e.setSettings(s);
    run(9600, 19200);
    // The fade starts in the next sample and ends 480 samples (10 ms) later.
    EXPECT_NE(out.left[9600 + 470], in.left[9600 + 470]);
    // The mix is 0.5, so an exact copy of the input is possible only once the bypass has fully
    // taken over.
    for (size_t i = 9600 + 480; i < 19200; ++i) ASSERT_EQ(out.left[i], in.left[i]) << i;
    s.bypass = false;
    e.setSettings(s);
    run(19200, 48000);
    // Ten samples after the bypass is lifted the wet signal must already show, while one sample
    // after it the output must still be close to the input, so there is no jump.
    EXPECT_NE(out.left[19200 + 10], in.left[19200 + 10]);
    EXPECT_NEAR(out.left[19200 + 1], in.left[19200 + 1], 0.01);
    EXPECT_EQ(e.bypassFade(), 0.0);
}

TEST(ReverbEngine, DuckerReducesTheWetByInputOrSideChain) {
    struct Case {
        int32_t source;
        bool sideChain;
        bool monoSide;
        bool expectDuck;
    };
    // Source 0 listens to the input and source 1 to the side chain. A side chain with only a left
    // channel still ducks. With source 1 and no side chain at all there is nothing to listen to,
    // so no ducking happens even though the input is loud.
    const Case cases[] = {
        {0, false, false, true}, {1, true, false, true}, {1, true, true, true}, {1, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << c.sideChain << c.monoSide);
        ReverbEngine e;
        pvbtest::changeSettings(e, [&](VbSettings& v) {
            v.algorithm = kAlgorithmRoom;
            v.duckAmountDb = 12.0;
            v.duckThresholdDb = -40.0;
            v.duckSource = c.source;
        });
        e.prepare(48000.0);
        const Stereo in = pvbtest::noise(4800, 0.5f);
        const Stereo side = pvbtest::noise(4800, 0.5f, 7);
        Stereo out(4800);
        std::vector<float> duck(4800), wet(4800);
        e.processBlock(in.left.data(), in.right.data(), c.sideChain ? side.left.data() : nullptr,
                       c.sideChain && !c.monoSide ? side.right.data() : nullptr, out.left.data(), out.right.data(),
                       4800, wet.data(), duck.data());
        // Above the knee the reduction is two thirds of the overshoot, so 18 dB over the threshold
        // already ask for the full 12 dB. After 4800 samples (100 ms) the meter must be within 1
        // dB of that and must not pass it.
        if (c.expectDuck) {
            EXPECT_GT(duck.back(), 11.0);
            EXPECT_LE(duck.back(), 12.0);
        } else {
            EXPECT_EQ(duck.back(), 0.0f);
        }
        EXPECT_GT(peak(wet), 0.0);
    }
}

TEST(ReverbEngine, DuckAmountZeroReleasesInsteadOfDropping) {
    ReverbEngine e;
    pvbtest::changeSettings(e, [&](VbSettings& v) {
        v.duckAmountDb = 12.0;
        v.duckThresholdDb = -40.0;
        v.duckReleaseMs = 100.0;
    });
    e.prepare(48000.0);
    const Stereo loud = pvbtest::noise(4800, 0.5f);
    Stereo out(4800);
    std::vector<float> duck(4800);
    e.processBlock(loud.left.data(), loud.right.data(), nullptr, nullptr, out.left.data(), out.right.data(), 4800,
                   nullptr, duck.data());
    // The reduction in force when the amount drops to zero, and the level from which the release
    // must start.
    const float held = duck.back();
    ASSERT_GT(held, 10.0f);
    VbSettings s = e.settings();
    s.duckAmountDb = 0.0;
    e.setSettings(s);
    e.processBlock(loud.left.data(), loud.right.data(), nullptr, nullptr, out.left.data(), out.right.data(), 4800,
                   nullptr, duck.data());
    // 100 ms of release (one time constant) after the next control tick.
    EXPECT_GT(duck[100], held * 0.9f);
    // The 32 samples allow for one control tick. exp(-4768 / 4800) is about 0.37, so a held 12 dB
    // has fallen to about 4.4 dB.
    EXPECT_NEAR(duck.back(), held * std::exp(-(4800.0 - 32.0) / 4800.0), 0.3);
}

TEST(ReverbEngine, SleepsAfterTheTailAndWakesOnOneSample) {
    struct Case {
        double fs, predelayMs;
        int32_t expectedTicks;
    };
    // ceil((predelay * 3.125e-5 + 0.00625) * fs) + ceil(0.003125 * fs).
    const Case cases[] = {{48000.0, 18.0, 327 + 150}, {48000.0, 0.0, 300 + 150}, {44100.0, 500.0, 965 + 138}};
    // There are fs / 32 control ticks in a second, so the formula reads as predelay plus 0.2 s of
    // quiet, followed by a hold of 0.1 s. At 48 kHz with 18 ms that is 0.218 * 1500 = 327 ticks,
    // then 150.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fs << " " << c.predelayMs);
        ReverbEngine e;
        pvbtest::changeSettings(e, [&](VbSettings& v) {
            v.algorithm = kAlgorithmRoom;
            v.decay = 0.3;
            v.predelayMs = c.predelayMs;
        });
        e.prepare(c.fs);
        EXPECT_EQ(e.sleepHoldTicks(), static_cast<int32_t>(std::ceil(0.003125 * c.fs)));
        Stereo in = pvbtest::impulse(32 * 20000);
        Stereo out(in.size());
        int32_t quietSince = -1;
        int32_t sleptAt = -1;
        // Blocks of 32 samples make one pass equal to one control tick, so the engine's state can
        // be read after each tick.
        for (int32_t t = 0; t < 20000 && sleptAt < 0; ++t) {
            const size_t o = static_cast<size_t>(t) * 32;
            e.processBlock(in.left.data() + o, in.right.data() + o, nullptr, nullptr, out.left.data() + o,
                           out.right.data() + o, 32);
            if (e.sleeping()) {
                sleptAt = t;
                break;
            }
            // quietSince holds the tick at which the present stretch of quiet began. A count back
            // at 0 means that the tail became audible again, so the stretch starts over.
            if (e.sleepCount() == 0) quietSince = -1;
            if (e.sleepCount() == 1 && quietSince < 0) quietSince = t;
        }
        ASSERT_GE(sleptAt, 0);
        // Both end ticks count, hence the + 1: quiet from tick 10 and asleep at tick 486 makes
        // 477.
        EXPECT_EQ(sleptAt - quietSince + 1, c.expectedTicks);
        std::vector<float> zeros(48000, 0.0f), oL(48000), oR(48000);
        e.processBlock(zeros.data(), zeros.data(), nullptr, nullptr, oL.data(), oR.data(), 512);
        EXPECT_TRUE(e.isOutputSilent());
        std::vector<float> one = zeros;
        // The block below is 101 samples long, so this is its very last sample. One sample at the
        // end of a block must be enough to wake the engine.
        one[100] = 0.5f;
        e.processBlock(one.data(), zeros.data(), nullptr, nullptr, oL.data(), oR.data(), 101);
        EXPECT_FALSE(e.sleeping());
        EXPECT_FALSE(e.isOutputSilent());
        // The longest predelay here is 22050 samples (500 ms at 44.1 kHz), so 30000 samples are
        // enough for the reverb of that one sample to come out.
        e.processBlock(zeros.data(), zeros.data(), nullptr, nullptr, oL.data(), oR.data(), 30000);
        EXPECT_GT(peak(oL) + peak(oR), 0.0);
    }
}

TEST(ReverbEngine, FreezeNeverSleeps) {
    ReverbEngine e;
    pvbtest::changeSettings(e, [&](VbSettings& v) { v.freeze = true; });
    e.prepare(48000.0);
    // After the impulse come almost three seconds of silent input, far more than the hold time of
    // the sleep test. A frozen tail must not even start the count.
    render(e, pvbtest::impulse(48000 * 3));
    EXPECT_FALSE(e.sleeping());
    EXPECT_EQ(e.sleepCount(), 0);
}

TEST(ReverbEngine, SameInputGivesBitIdenticalOutput) {
    const Stereo in = pvbtest::noise(48000, 0.5f, 3);
    for (int32_t a = 0; a < kAlgorithmCount; ++a) {
        SCOPED_TRACE(a);
        Stereo outs[2];
        // Each render gets its own new engine, so state that prepare left unset could show up as a
        // difference.
        for (auto& out : outs) {
            ReverbEngine e;
            pvbtest::changeSettings(e, [&](VbSettings& v) { v.algorithm = a; v.earlyLevelDb = -6.0; });
            e.prepare(48000.0);
            out = render(e, in, 300);
        }
        EXPECT_EQ(outs[0].left, outs[1].left);
        EXPECT_EQ(outs[0].right, outs[1].right);
    }
}

// The tanks' and pitch shifters' 256-bit and 128-bit paths give the same bits, through glides, freeze and an
// algorithm change.
TEST(ReverbEngine, BothTankVectorPathsGiveTheSameOutput) {
    const Stereo in = pvbtest::noise(48000, 0.5f, 5);
    struct Case {
        const char* name;
        int32_t algorithm;
        bool roomDesigner;
    };
    const Case cases[] = {
        {"Plate", kAlgorithmPlate, false},     {"Room", kAlgorithmRoom, false},
        {"Hall", kAlgorithmHall, false},       {"Chamber", kAlgorithmChamber, false},
        {"Shimmer", kAlgorithmShimmer, false}, {"Hall in a room", kAlgorithmHall, true},
        {"Spring", kAlgorithmSpring, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stereo outs[2];
        for (int wide = 0; wide < 2; ++wide) {
            ReverbEngine e;
            pvbtest::changeSettings(e, [&](VbSettings& v) {
                v.algorithm = c.algorithm;
                v.roomDesigner = c.roomDesigner;
                v.earlyLevelDb = -6.0;
                v.size = 0.2;
            });
            e.prepare(44100.0);
            e.setWideVectors(wide == 1);
            Stereo& out = outs[wide];
            out = Stereo(in.size());
            // At these run lengths run 50 starts at sample 10562, run 100 at 21124 and run 150 at
            // 31950. For the Chamber case the last change only ends the freeze, as the algorithm
            // is already set.
            inUnevenRuns(in.size(), [&](size_t k, size_t i, int32_t n) {
                if (k == 50) pvbtest::changeSettings(e, [](VbSettings& v) { v.size = 0.9; });
                if (k == 100) pvbtest::changeSettings(e, [](VbSettings& v) { v.freeze = true; });
                if (k == 150) pvbtest::changeSettings(e, [](VbSettings& v) {
                    v.freeze = false;
                    v.algorithm = kAlgorithmChamber;
                });
                e.processBlock(in.left.data() + i, in.right.data() + i, nullptr, nullptr, out.left.data() + i,
                               out.right.data() + i, n);
            });
        }
        EXPECT_EQ(outs[0].left, outs[1].left);
        EXPECT_EQ(outs[0].right, outs[1].right);
    }
}

// Every algorithm through the whole engine on each vector path, as one hash of every output, meter and ducking bit:
// the bits the engine has always given at this build's maths library. Glides, fast modulation, ducking, freeze,
// a Room Designer change and an algorithm change on the way; runs of uneven lengths.
TEST(ReverbEngine, EveryAlgorithmRendersItsPinnedBitsOnBothVectorPaths) {
#if !(defined(__GLIBC__) && defined(__x86_64__))
    // Leaves the test here at run time; the rest is still compiled on every platform.
    GTEST_SKIP() << "the bits are pinned for glibc on x86-64";
#endif
    const Stereo in = pvbtest::noise(24000, 0.5f, 9);
    struct Case {
        const char* name;
        int32_t algorithm;
        bool roomDesigner;
        // The tanks' paths give the same bits; the convolver's fused kernels round differently.
        uint64_t narrow, wide;
        // An uncommon rate shows rate formulas that round differently.
        double fs = 44100.0;
    };
    // Only the convolution row has two different hashes; the other rows must give the same bits on
    // both paths. Rows without a rate run at 44.1 kHz.
    const Case cases[] = {
        {"Plate", kAlgorithmPlate, false, 0x69b4a583d584ee40ull, 0x69b4a583d584ee40ull},
        {"Room", kAlgorithmRoom, false, 0xa4241987e5bf821dull, 0xa4241987e5bf821dull},
        {"Hall", kAlgorithmHall, false, 0x7596900ba5e88132ull, 0x7596900ba5e88132ull},
        {"Chamber", kAlgorithmChamber, false, 0xb60b9702346245d0ull, 0xb60b9702346245d0ull},
        {"Spring", kAlgorithmSpring, false, 0x1a73be12ce4fe3edull, 0x1a73be12ce4fe3edull},
        {"Shimmer", kAlgorithmShimmer, false, 0xf4efdec510119dbaull, 0xf4efdec510119dbaull},
        {"Gated", kAlgorithmGated, false, 0x6ba93486938833d2ull, 0x6ba93486938833d2ull},
        {"Convolution", kAlgorithmConvolution, false, 0xab4bebb670c59f44ull, 0xde7007bd1f5866c3ull},
        {"Plate in a room", kAlgorithmPlate, true, 0xf2d2381acfe31fd6ull, 0xf2d2381acfe31fd6ull},
        {"Hall in a room at 40182 Hz", kAlgorithmHall, true, 0xbd565339d44f49d5ull, 0xbd565339d44f49d5ull, 40182.0},
    };
    // Only the convolver's wide kernels change the bits, and it takes them where they are available.
    const bool hasWide = fftWideKernelsAvailable();
    for (const Case& c : cases) {
        for (int wide = 0; wide < 2; ++wide) {
            SCOPED_TRACE(testing::Message() << c.name << (wide ? ", wide" : ", narrow"));
            ReverbEngine e;
            pvbtest::changeSettings(e, [&](VbSettings& v) {
                v.algorithm = c.algorithm;
                v.roomDesigner = c.roomDesigner;
                v.earlyLevelDb = -6.0;
                v.modDepth = 0.9;
                v.modRate = 3.0;
                v.duckAmountDb = 12.0;
                v.shimmerPitch = 0;
            });
            e.prepare(c.fs);
            e.setWideVectors(wide == 1);
            ImpulseStatus status;
            // Every case gets a convolver, also those that do not play it. installConvolver
            // returns the one it replaces, so a new engine must return null here.
            ConvolutionEngine* convolver = buildConvolutionEngine({1, 6, ""}, c.fs, status);
            ASSERT_NE(convolver, nullptr);
            convolver->setWideVectors(wide == 1);
            EXPECT_EQ(e.installConvolver(convolver), nullptr);
            pvbtest::BitHash hash;
            // Longer than the longest run of 301 samples. Each run overwrites the buffers, so
            // their samples must go into the hash before the next run.
            std::vector<float> outL(512), outR(512), wet(512), duck(512);
            // The changes fall at samples 4172, 8344, 11539, 14734 and 19170.
            inUnevenRuns(in.size(), [&](size_t k, size_t i, int32_t n) {
                if (k == 20) pvbtest::changeSettings(e, [](VbSettings& v) { v.size = 0.9; v.decay = 3.0; });
                if (k == 40) pvbtest::changeSettings(e, [](VbSettings& v) { v.freeze = true; });
                if (k == 55) pvbtest::changeSettings(e, [](VbSettings& v) { v.freeze = false; v.drip = 0.1; });
                if (k == 70) pvbtest::changeSettings(e, [](VbSettings& v) { v.roomDesigner = !v.roomDesigner; });
                if (k == 90)
                    pvbtest::changeSettings(e, [](VbSettings& v) {
                        // Hall goes to Spring and everything else to Hall, so the algorithm really
                        // changes in each case.
                        v.algorithm = v.algorithm == kAlgorithmHall ? kAlgorithmSpring : kAlgorithmHall;
                    });
                e.processBlock(in.left.data() + i, in.right.data() + i, nullptr, nullptr, outL.data(), outR.data(), n,
                               wet.data(), duck.data());
                for (int32_t j = 0; j < n; ++j) {
                    // The order of these four values is part of the pinned hash; swapping them
                    // would change every number in the table.
                    hash.add(outL[j]);
                    hash.add(outR[j]);
                    hash.add(wet[j]);
                    hash.add(duck[j]);
                }
            });
            // Installing null hands the convolver back to the test, which has to delete it. This
            // must come before the continue below, or the skipped cases would leak it.
            deleteConvolutionEngine(e.installConvolver(nullptr));
            if (wide == 1 && !hasWide) continue;
            EXPECT_EQ(hash.value, wide ? c.wide : c.narrow);
        }
    }
}
