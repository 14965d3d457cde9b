/*
 * These tests compare the gated reverb, a partitioned convolution with an enveloped noise burst,
 * against a slow reference built here from the envelope formula and the shared noise. Samples 0 to
 * 63 of the response, then partitions of 64, then long partitions follow one another, and most
 * tests check sizes, weights or output along that split. A test prepares the reverb, sets the gate
 * and ticks it sample by sample, and stage fields are read only after ticks have brought them up
 * to date. Further tests cover sharing of the burst between instances, allocation in tick, and the
 * effect inside the full engine.
 */
#include "engine/gated_reverb.h"
#include "engine/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "engine/reverb_engine.h"
#include "engine_render.h"
#include "support/alloc_counter.h"

namespace {

using VbDsp::GatedReverb;
using VbDsp::GatedStage;

// The gate envelope written out from its definition, kept apart from the engine's own.
double referenceEnvelope(double tMs, double gateMs, double shapeDb) {
    if (std::isnan(tMs) || tMs < 0.0 || tMs > gateMs) return 0.0;
    // The shape is the level change in dB over the whole gate, and 0.05 turns dB into a power of
    // ten. With -12 dB, half way through the gate gives 10^-0.3, about 0.5.
    double v = std::pow(10.0, (tMs / gateMs) * shapeDb * 0.05);
    // The fade takes 8 percent of the gate but never less than 4 ms: 24 ms for a 300 ms gate, 4 ms
    // for a 10 ms one. It is a half cosine from 1 down to 0.
    const double e = std::max(4.0, 0.08 * gateMs);
    if (tMs > gateMs - e) v *= 0.5 + 0.5 * std::cos((tMs - (gateMs - e)) * M_PI / e);
    return v;
}

// Per channel: noise times the envelope, taken at partition starts and interpolated linearly inside each partition.
std::vector<double> referenceResponse(double fs, double gateMs, double shapeDb, int channel) {
    const int L = VbDsp::detail::gatedLongBlock(fs);
    // The division drops the remainder: 48000 / 256 gives 187 long partitions. With the stretch of
    // L samples before them the response has 256 * 188 = 48128 taps.
    const int N = std::max(1, static_cast<int>(std::ceil(fs)) / L);
    const std::size_t total = static_cast<std::size_t>(L) * (N + 1);
    const std::vector<float> noise = VbDsp::detail::gatedNoiseSamples(channel, total);
    const double gain = 2.2 / std::sqrt(0.3 * fs), a = 1000.0 / fs;
    std::vector<double> h(total, 0.0);
    // The first 64 taps follow the envelope sample by sample. Later taps use a straight line
    // within each partition, so the reference must copy that approximation to match closely.
    for (int j = 0; j < 64; ++j) h[j] = noise[j] * referenceEnvelope(j * a, gateMs, shapeDb) * gain;
    auto fill = [&](int first, int block, int count) {
        for (int k = 0; k < count; ++k) {
            const int start = first + k * block;
            const double e = referenceEnvelope(start * a, gateMs, shapeDb) * gain;
            // The end value of a partition is the envelope at the start of the next, so
            // neighbouring lines join without a step.
            const double m = referenceEnvelope((start + block) * a, gateMs, shapeDb) * gain;
            for (int i = 0; i < block; ++i) h[start + i] = noise[start + i] * (e + (m - e) * i / block);
        }
    };
    // Short partitions fill taps 64 to L - 1, three of them when L is 256, and the long ones take
    // over at L.
    fill(64, 64, L / 64 - 1);
    fill(L, L, N);
    return h;
}

struct Rendered {
    std::vector<double> left, right;
};

Rendered render(GatedReverb& r, const std::vector<double>& inL, const std::vector<double>& inR) {
    Rendered out{std::vector<double>(inL.size()), std::vector<double>(inL.size())};
    for (std::size_t n = 0; n < inL.size(); ++n) r.tick(inL[n], inR[n], out.left[n], out.right[n]);
    return out;
}

double peakOf(const std::vector<double>& x) {
    double m = 0.0;
    for (double v : x) m = std::max(m, std::abs(v));
    return m;
}

TEST(GatedReverb, BlockSizesAndPartitionCountsFollowTheRate) {
    struct Case {
        double fs;
        int longBlock, longPartitions;
    };
    // The long block doubles just above 50 kHz and again just above 100 kHz, so both sides of each
    // limit are listed. The count is the rate over the block, rounded down: 50001 / 512 gives 97.
    const Case cases[] = {{44100, 256, 172}, {48000, 256, 187},  {50000, 256, 195},  {50001, 512, 97},
                          {96000, 512, 187}, {100000, 512, 195}, {100001, 1024, 97}, {192000, 1024, 187}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        auto noise = VbDsp::detail::GatedNoise::build(c.fs, 1000.0);
        EXPECT_EQ(noise->sampleRate, c.fs);
        EXPECT_EQ(noise->firstTap[0], 64);
        EXPECT_EQ(noise->firstTap[1], c.longBlock);
        EXPECT_EQ(noise->blockSize[0], 64);
        EXPECT_EQ(noise->blockSize[1], c.longBlock);
        EXPECT_EQ(noise->partitionCount[0], c.longBlock / 64 - 1);
        EXPECT_EQ(noise->partitionCount[1], c.longPartitions);
        // Each partition stores a spectrum of twice its block length, because the input is
        // zero-padded against wrap-around: 2 * 256 * 187 floats at 48 kHz.
        EXPECT_EQ(noise->spectra[1][0].size(), static_cast<std::size_t>(2 * c.longBlock * c.longPartitions));
        EXPECT_EQ(noise->rampedSpectra[0][1].size(), static_cast<std::size_t>(128 * (c.longBlock / 64 - 1)));
    }
}

TEST(GatedReverb, NoiseIsUnitGaussianAndDiffersBetweenChannels) {
    const std::size_t n = 48128;
    const auto left = VbDsp::detail::gatedNoiseSamples(0, n);
    const auto right = VbDsp::detail::gatedNoiseSamples(1, n);
    double mean = 0, var = 0, cross = 0, fourth = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mean += left[i];
        var += double(left[i]) * left[i];
        fourth += std::pow(double(left[i]), 4);
        cross += double(left[i]) * right[i];
    }
    mean /= n;
    var /= n;
    // The tolerances are several standard errors wide. For the mean one such error is 1 /
    // sqrt(48128), about 0.0046.
    EXPECT_NEAR(mean, 0.0, 0.02);
    EXPECT_NEAR(var, 1.0, 0.03);
    EXPECT_NEAR(fourth / n, 3.0, 0.15);  // Gaussian kurtosis, not uniform (1.8)
    // A product mean near zero shows that the channels are uncorrelated, which gives the burst its
    // stereo width.
    EXPECT_LT(std::abs(cross / n), 0.03);
}

TEST(GatedReverb, ActivePartitionsAndJobsFollowTheGateTime) {
    struct Case {
        double fs, gateMs;
        int active0, active1, jobs1;
    };
    // Active long partitions are the samples past the first L, rounded up: 14400 - 256 = 14144,
    // over 256, is 55.25, so 56. Jobs are two for each active partition after the first, here 2 *
    // 55 = 110.
    const Case cases[] = {
        {48000, 10, 3, 1, 0},       // 480 samples: stage 1 covers 256..511 only
        {48000, 1000, 3, 187, 372}, // every partition of the burst
        {48000, 300, 3, 56, 110},   // 14400 samples
        {96000, 10, 7, 1, 0},       // 960 samples with blocks of 64 and 512
        {192000, 5, 15, 1, 0},      // clamped to 10 ms: 1920 samples, all of stage 0, one stage-1 partition
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, " << c.gateMs << " ms");
        GatedReverb r;
        r.prepare(c.fs);
        r.setGate(c.gateMs, 0.0);
        double l, rr;
        const int L = r.stage(1).block;
        // Exactly one long block of ticks brings the reverb to its first block end, where the work
        // counters start.
        for (int n = 0; n < L; ++n) r.tick(0.0, 0.0, l, rr);
        EXPECT_EQ(r.stage(0).activePartitions, c.active0);
        EXPECT_EQ(r.stage(1).activePartitions, c.active1);
        EXPECT_EQ(r.stage(1).jobsPerBlock, c.jobs1);
        EXPECT_EQ(r.stage(0).jobsPerBlock, 2 * (c.active0 - 1));
        // Jobs are divided over the 64-sample ticks of a block and rounded up so that none is left
        // at the next block end: 110 jobs over 4 ticks gives 28 each.
        EXPECT_EQ(r.stage(1).jobsPerTick, (c.jobs1 + L / 64 - 1) / (L / 64));
        // The block's partition work is spread over its 64-sample ticks, starting at the block end.
        EXPECT_EQ(r.stage(1).jobsDone, std::min(r.stage(1).jobsPerTick, c.jobs1));
        for (int n = 0; n < 64; ++n) r.tick(0.0, 0.0, l, rr);
        EXPECT_EQ(r.stage(1).jobsDone, std::min(2 * r.stage(1).jobsPerTick, c.jobs1));
    }
}

TEST(GatedReverb, ImpulseGivesTheWeightedNoiseFromTheSameSample) {
    struct Case {
        double fs, gateMs, shapeDb;
        int offset;  // where the impulse falls relative to the block grid
    };
    // The offsets put the impulse on the grid, one sample after a boundary, one sample before one
    // (63 and 2047), and well inside later blocks.
    const Case cases[] = {
        {48000, 10, 0, 0},   {48000, 300, -12, 777}, {48000, 1000, 0, 5000}, {44100, 1000, -48, 63},
        {96000, 120, 24, 1}, {192000, 37, 6, 2047},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, " << c.gateMs << " ms, " << c.shapeDb << " dB, at "
                                        << c.offset);
        const auto hL = referenceResponse(c.fs, c.gateMs, c.shapeDb, 0);
        const auto hR = referenceResponse(c.fs, c.gateMs, c.shapeDb, 1);
        GatedReverb r;
        r.prepare(c.fs);
        r.setGate(c.gateMs, c.shapeDb);
        const std::size_t n = c.offset + hL.size() + 4096;
        std::vector<double> inL(n, 0.0), inR(n, 0.0);
        inL[c.offset] = 1.0;
        // A different level and sign on the right makes swapped or mixed channels show up. It is
        // also why the right error below adds 0.5 * hR.
        inR[c.offset] = -0.5;
        const Rendered out = render(r, inL, inR);

        const double tol = 2e-6 * peakOf(hL);
        for (int i = 0; i < c.offset; ++i) ASSERT_EQ(out.left[i], 0.0) << i;
        // The response starts at the very sample of the impulse, so the block processing must add
        // no latency.
        EXPECT_NE(out.left[c.offset], 0.0);
        double worst = 0.0;
        for (std::size_t i = 0; i < hL.size(); ++i) {
            worst = std::max(worst, std::abs(out.left[c.offset + i] - hL[i]));
            worst = std::max(worst, std::abs(out.right[c.offset + i] + 0.5 * hR[i]));
        }
        EXPECT_LT(worst, tol);

        // Nothing after the last active partition: the gate end rounded up to the partition grid.
        const int L = r.stage(1).block;
        // For 300 ms at 48 kHz the end is 256 + 56 * 256 = 14592, a little past the gate's 14400
        // samples.
        const std::size_t end = static_cast<std::size_t>(L + r.stage(1).activePartitions * L);
        double after = 0.0;
        for (std::size_t i = c.offset + end; i < n; ++i)
            after = std::max({after, std::abs(out.left[i]), std::abs(out.right[i])});
        // Transforms leave rounding noise in the rest of a block, so this stretch need only be
        // tiny. One long block further on the output has to be exactly zero.
        EXPECT_LT(after, 1e-6 * peakOf(hL));
        for (std::size_t i = c.offset + end + L; i < n; ++i) ASSERT_EQ(out.left[i], 0.0) << i;
    }
}

TEST(GatedReverb, MatchesDirectConvolutionOfAnySignal) {
    const double fs = 48000, gateMs = 40, shapeDb = 12;
    const auto hL = referenceResponse(fs, gateMs, shapeDb, 0);
    const auto hR = referenceResponse(fs, gateMs, shapeDb, 1);
    const int taps = 2048;  // the 40 ms gate ends at tap 1920
    VbDsp::XorShift32 rng;
    rng.seed(99);
    const int n = 6000;
    std::vector<double> inL(n), inR(n);
    for (int i = 0; i < n; ++i) {
        // Rounding the input to float first means a later narrowing to single precision cannot add
        // to the measured error.
        inL[i] = static_cast<float>(rng.nextBipolar());
        inR[i] = static_cast<float>(rng.nextBipolar());
    }
    GatedReverb r;
    r.prepare(fs);
    r.setGate(gateMs, shapeDb);
    const Rendered out = render(r, inL, inR);
    double worst = 0.0, level = 0.0;
    for (int i = 0; i < n; ++i) {
        double yl = 0.0, yr = 0.0;
        // The sum may stop at 2048 taps since the response is zero from the end of that partition:
        // 256 + 7 * 256 = 2048.
        for (int j = 0; j <= std::min(i, taps - 1); ++j) {
            yl += hL[j] * inL[i - j];
            yr += hR[j] * inR[i - j];
        }
        level = std::max(level, std::abs(yl));
        worst = std::max({worst, std::abs(out.left[i] - yl), std::abs(out.right[i] - yr)});
    }
    EXPECT_LT(worst, 1e-5 * level);
}

TEST(GatedReverb, ResetForgetsEverySignalAndRestartsTheBlockGrid) {
    GatedReverb r;
    r.prepare(48000);
    r.setGate(200, -6);
    // A length of 3001 is no multiple of 64 or 256, so the reset comes in the middle of a block of
    // both stages.
    std::vector<double> noise(3001), silence(3001, 0.0);
    VbDsp::XorShift32 rng;
    rng.seed(5);
    for (double& v : noise) v = rng.nextBipolar();
    render(r, noise, noise);
    r.reset();
    EXPECT_EQ(r.stage(1).historySlot, r.stage(1).partitions - 1);
    EXPECT_EQ(r.takeEnergy(), 0.0);

    std::vector<double> impulse(12000, 0.0);
    impulse[0] = 1.0;
    const Rendered after = render(r, impulse, impulse);
    GatedReverb fresh;
    fresh.prepare(48000);
    fresh.setGate(200, -6);
    const Rendered expected = render(fresh, impulse, impulse);
    // Equality is exact, not approximate: any leftover history or a shifted block grid would
    // change at least the rounding.
    EXPECT_EQ(after.left, expected.left);
    EXPECT_EQ(after.right, expected.right);
}

TEST(GatedReverb, SetGateClampsAndMapsNaN) {
    struct Case {
        double gateIn, shapeIn, gate, shape;
    };
    // The gate is held to 10 to 1000 ms and the shape to 48 dB either way. NaN lands on the lower
    // limit of both, so it cannot reach the envelope.
    const Case cases[] = {{300, 0, 300, 0},  {5, -60, 10, -48},       {2000, 60, 1000, 48},
                          {NAN, NAN, 10, -48}, {-1, 47.5, 10, 47.5}, {999.5, -0.25, 999.5, -0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gateIn << " ms, " << c.shapeIn << " dB");
        GatedReverb r;
        r.setGate(c.gateIn, c.shapeIn);
        EXPECT_EQ(r.gateMs(), c.gate);
        EXPECT_EQ(r.shapeDb(), c.shape);
    }
}

TEST(GatedReverb, WeightsFollowTheEnvelopeAndChangeWithoutTouchingTheBurst) {
    GatedReverb r;
    r.prepare(48000);
    r.setGate(300, 0);
    double l, rr;
    // Weights are worked out in tick, not in setGate, so one tick is needed before reading them.
    r.tick(0, 0, l, rr);
    const auto* burst = r.noise();
    const GatedStage& st = r.stage(1);
    // Flat shape: no slope before the fade (last 24 ms = 1152 samples), a falling slope inside it.
    const int fadeStart = 14400 - 1152;
    for (int k = 0; k < st.partitions; ++k) {
        const int first = st.firstTap + k * st.block;
        SCOPED_TRACE(k);
        // The fade starts at sample 13248. Partitions 0 to 49 end before it and stay flat, 50 to
        // 55 fall, and from 56 on, at sample 14592, the weights are zero.
        if (first + st.block <= fadeStart) {
            EXPECT_EQ(st.slopeWeights[k], 0.0f);
            EXPECT_FLOAT_EQ(st.startWeights[k], static_cast<float>(r.gain()));
        } else if (first < 14400) {
            EXPECT_LT(st.slopeWeights[k], 0.0f);
        } else {
            EXPECT_EQ(st.startWeights[k], 0.0f);
            EXPECT_EQ(st.slopeWeights[k], 0.0f);
        }
    }
    const float midStart = st.startWeights[10];
    r.setGate(300, -24);
    // The new shape has to reach the weights within 32 ticks. The stage reference stays valid, so
    // it shows the new values directly.
    for (int n = 0; n < 32; ++n) r.tick(0, 0, l, rr);
    // The same pointer means that only weights changed and the noise spectra were not rebuilt.
    EXPECT_EQ(r.noise(), burst);
    EXPECT_LT(st.startWeights[10], midStart);
    EXPECT_LT(st.slopeWeights[10], 0.0f);
}

TEST(GatedReverb, TickAllocatesNothing) {
    GatedReverb r;
    r.prepare(48000);
    r.setGate(1000, 6);
    VbDsp::XorShift32 rng;
    rng.seed(3);
    double l, rr, sum = 0.0;
    // Counting starts after prepare, which may allocate, and includes both gate changes below, so
    // setGate has to meet the same rule as tick.
    pvbtest::AllocScope scope;
    for (int n = 0; n < 20000; ++n) {
        if (n == 7000) r.setGate(120, -30);
        if (n == 13000) r.setGate(1000, 0);
        r.tick(rng.nextBipolar(), rng.nextBipolar(), l, rr);
        sum += l + rr;
    }
    const auto counts = scope.counts();
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.locks << " locks";
    EXPECT_TRUE(std::isfinite(sum));
}

TEST(GatedReverb, BurstIsSharedPerRateAndFreedWithItsLastUser) {
    std::weak_ptr<const VbDsp::detail::GatedNoise> watch;
    {
        GatedReverb a, b, c;
        a.prepare(48000);
        b.prepare(48000);
        c.prepare(44100);
        EXPECT_EQ(a.noise(), b.noise());
        EXPECT_NE(a.noise(), c.noise());
        EXPECT_EQ(c.noise()->sampleRate, 44100.0);
        // The shared pointer returned here dies with the statement, so watch observes the burst
        // without keeping it alive.
        watch = VbDsp::sharedGatedNoise(48000, 1000);
        EXPECT_EQ(watch.lock().get(), a.noise());
        b.prepare(44100);
        EXPECT_EQ(b.noise(), c.noise());
        // With b moved to the other rate, a alone still keeps the 48 kHz burst alive.
        EXPECT_FALSE(watch.expired());
    }
    // Expiry proves that the sharing table holds no owning reference of its own.
    EXPECT_TRUE(watch.expired());
}

TEST(GatedReverb, ConcurrentPreparesGetOneBurst) {
    std::shared_ptr<const VbDsp::detail::GatedNoise> got[4];
    std::vector<std::thread> threads;
    // No other test here uses 32 kHz, so the threads race to build a burst that does not exist
    // yet. All of them must end up with the same object.
    for (auto& g : got) threads.emplace_back([&g] { g = VbDsp::sharedGatedNoise(32000, 1000); });
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g.get(), got[0].get());
}

TEST(GatedReverb, EnergyIsThePeakOfInputAndOutputSinceLastRead) {
    GatedReverb r;
    r.prepare(48000);
    double l, rr;
    r.tick(0.5, -0.25, l, rr);
    // A tick's energy is the squares of both outputs plus both inputs: 0.5 and -0.25 add 0.25 +
    // 0.0625.
    const double first = l * l + rr * rr + 0.25 + 0.0625;
    r.tick(0.0, 0.0, l, rr);
    EXPECT_DOUBLE_EQ(r.takeEnergy(), std::max(first, l * l + rr * rr));
    // Reading clears the peak, so a second read with no tick between returns zero.
    EXPECT_EQ(r.takeEnergy(), 0.0);
}

TEST(GatedReverb, UnpreparedTickIsSilent) {
    GatedReverb r;
    // Starting at 1 shows that tick writes zeros and does not merely leave its outputs alone.
    double l = 1, rr = 1;
    r.tick(1.0, 1.0, l, rr);
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(rr, 0.0);
}

// Level in dB of a stretch of a stereo render, relative to full scale.
double windowDb(const pvbtest::Stereo& x, double fromS, double toS, double fs) {
    double e = 0.0;
    const std::size_t a = static_cast<std::size_t>(fromS * fs), b = static_cast<std::size_t>(toS * fs);
    for (std::size_t i = a; i < b; ++i) e += double(x.left[i]) * x.left[i] + double(x.right[i]) * x.right[i];
    // The floor keeps log10 away from zero when the stretch is silent. The end must lie after the
    // start, since their distance is the divisor.
    return 10.0 * std::log10(std::max(e / (b - a), 1e-300));
}

TEST(GatedInTheEngine, GateTimeAndShapeShapeTheBurst) {
    struct Case {
        double gateMs, shapeDb;
    };
    const Case cases[] = {{1000, 0}, {300, 0}, {500, 12}, {500, -24}, {40, 0}};
    const double fs = 48000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gateMs << " ms, " << c.shapeDb << " dB");
        VbDsp::ReverbEngine e;
        VbSettings s = pvbtest::openSettings(VbDsp::kAlgorithmGated);
        s.gateTimeMs = c.gateMs;
        s.gateShapeDb = c.shapeDb;
        e.setSettings(s);
        e.prepare(fs);
        const double T = c.gateMs / 1000.0;
        // The extra 0.3 s holds the silence window, which ends exactly at the end of the render.
        const pvbtest::Stereo out = pvbtest::render(e, pvbtest::impulse(static_cast<std::size_t>((T + 0.3) * fs)));
        // The level follows the shape in dB between 10 % and 70 % of the gate (before the fade).
        const double early = windowDb(out, 0.1 * T, 0.2 * T, fs), late = windowDb(out, 0.6 * T, 0.7 * T, fs);
        // The windows are centred at 15 and 65 percent of the gate, half a gate apart, so half the
        // shape is expected: +6 dB for 12 dB. The 2 dB allowance covers the randomness of noise in
        // short windows.
        EXPECT_NEAR(late - early, 0.5 * c.shapeDb, 2.0);
        // The burst lasts the whole gate, however long (the engine must not fall asleep under it), and stops;
        // what is left after it is the wet path's 5 Hz DC blocker settling.
        EXPECT_GT(windowDb(out, 0.8 * T, 0.85 * T, fs), early + 0.7 * c.shapeDb - 3.0);
        EXPECT_LT(windowDb(out, T + 0.1, T + 0.3, fs), early - 70.0);
    }
}

}
