/*
 * Holds the partitioned convolver against a plain reference convolution, and checks how it spreads
 * its work over time. Seeded noise responses are turned into engines, which are then driven by
 * single ticks or by blocks, and the output is compared with the reference or hashed bit by bit.
 * An engine keeps its input history between calls, so a test that reuses one for a new signal
 * resets it first. Further tests cover the silence count, memory allocation, refused responses and
 * building from a selection.
 */
#include "engine/convolution_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <memory>
#include <tuple>

#include <gtest/gtest.h>

#include "engine/builtin_impulses.h"
#include "bit_hash.h"
#include "engine/random.h"
#include "tests/support/alloc_counter.h"

namespace {

using namespace VbDsp;
using Signal = std::vector<double>;

// Engines made here with new and engines handed over by buildConvolutionEngine are released
// through the same function. unique_ptr does not call the deleter for a null pointer, so a failed
// build needs no special case.
struct EngineDeleter {
    void operator()(ConvolutionEngine* e) const { deleteConvolutionEngine(e); }
};
using EnginePtr = std::unique_ptr<ConvolutionEngine, EngineDeleter>;

// The seed depends only on the length, and the channels draw from one generator in turn. They
// therefore differ from each other, while channel 0 is the same for 1, 2 or 4 channels. The
// envelope falls to about 5 % per 48000 samples.
ImpulseResponse decayingResponse(std::size_t length, int channels) {
    ImpulseResponse r;
    XorShift32 g;
    g.seed(77 + static_cast<uint32_t>(length));
    for (int ch = 0; ch < channels; ++ch) {
        std::vector<float> c(length);
        for (std::size_t i = 0; i < length; ++i)
            c[i] = static_cast<float>(g.nextBipolar() * std::exp(-3.0 * static_cast<double>(i) / 48000.0));
        r.channels.push_back(c);
    }
    return r;
}

// Callers may pass a temporary response, so the engine has to hold what it needs once set-up
// returns. A failed set-up is reported here but the engine is still returned.
EnginePtr engineFor(const ImpulseResponse& r) {
    EnginePtr e(new ConvolutionEngine);
    EXPECT_TRUE(setUpPartitionedConvolution(*e, r));
    return e;
}

// Linear convolution of x with h, first x.size() outputs; direct when small, else by a double-precision FFT.
Signal convolve(const Signal& x, const std::vector<float>& h) {
    const std::size_t n = x.size();
    Signal y(n, 0.0);
    const auto nonZero = static_cast<double>(std::count_if(x.begin(), x.end(), [](double v) { return v != 0.0; }));
    // The cost of the direct sum is the count of non-zero inputs times the response length. An
    // impulse through 480000 taps costs 480000 steps and stays direct, while noise through 4096
    // taps needs 20580 * 4096, about 84 million, and takes the FFT.
    if (nonZero * static_cast<double>(h.size()) < 5e7) {
        for (std::size_t i = 0; i < n; ++i) {
            if (x[i] == 0.0) continue;
            for (std::size_t k = 0; k < h.size() && i + k < n; ++k) y[i + k] += x[i] * h[k];
        }
        return y;
    }
    // The transform must hold the full linear result, or its end would wrap round onto the first
    // outputs. For 480000 taps, 496484 + 480000 samples need 1048576 points.
    std::size_t g = 1;
    while (g < n + h.size()) g <<= 1;
    std::vector<std::complex<double>> a(g), b(g);
    for (std::size_t i = 0; i < n; ++i) a[i] = x[i];
    for (std::size_t i = 0; i < h.size(); ++i) b[i] = h[i];
    fftRadix2(a, false);
    fftRadix2(b, false);
    for (std::size_t i = 0; i < g; ++i) a[i] *= b[i];
    fftRadix2(a, true);
    for (std::size_t i = 0; i < n; ++i) y[i] = a[i].real();
    return y;
}

// The result has the length of a, and b must be at least as long.
Signal add(const Signal& a, const Signal& b) {
    Signal y(a);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] += b[i];
    return y;
}

// Mono feeds each input to its own output; stereo uses channel 0 for L and 1 for R;
// true stereo sends L through 0 (to L) and 1 (to R), R through 2 (to L) and 3 (to R).
void expected(const ImpulseResponse& r, const Signal& xl, const Signal& xr, Signal& yl, Signal& yr) {
    const auto& h = r.channels;
    if (h.size() == 1) {
        yl = convolve(xl, h[0]);
        yr = convolve(xr, h[0]);
    } else if (h.size() == 2) {
        yl = convolve(xl, h[0]);
        yr = convolve(xr, h[1]);
    } else {
        yl = add(convolve(xl, h[0]), convolve(xr, h[2]));
        yr = add(convolve(xl, h[1]), convolve(xr, h[3]));
    }
}

// One response length and channel count per case, so that the long ones run side by side.
class ConvolutionCase : public ::testing::TestWithParam<std::tuple<std::size_t, int>> {};

TEST_P(ConvolutionCase, MatchesDirectConvolutionWithoutLatency) {
    const std::size_t length = std::get<0>(GetParam());
    const int channels = std::get<1>(GetParam());
    const ImpulseResponse r = decayingResponse(length, channels);
    const EnginePtr e = engineFor(r);
    for (bool noise : {false, true}) {
        SCOPED_TRACE(std::to_string(length) + " samples, " + std::to_string(channels) + " channels, " +
                     (noise ? "noise" : "impulse"));
        // Long enough to pass the last tap and the largest pipeline once more.
        const std::size_t total = length + 16384 + 100;
        Signal xl(total, 0.0), xr(total, 0.0);
        if (noise) {
            XorShift32 g;
            for (std::size_t i = 0; i < total; ++i) xl[i] = g.nextBipolar(), xr[i] = g.nextBipolar();
        } else {
            xl[0] = 1.0;
            // A different position, sign and size from the left impulse makes a swapped or crossed
            // path visible.
            xr[100] = -0.5;
        }
        Signal yl, yr;
        expected(r, xl, xr, yl, yr);
        // The same engine plays the impulse and then the noise, and without the reset the first
        // run's tail would sound in the second.
        e->reset();
        double worst = 0.0, scale = 0.0;
        for (std::size_t i = 0; i < total; ++i) {
            double ol, orr;
            e->tick(xl[i], xr[i], ol, orr);
            worst = std::max({worst, std::fabs(ol - yl[i]), std::fabs(orr - yr[i])});
            scale = std::max({scale, std::fabs(yl[i]), std::fabs(yr[i])});
            // Exact equality is asked for here, unlike the rounding margin at the end of the loop,
            // and any latency would shift the samples. Past the end of a response shorter than 64
            // the output has to be zero.
            if (!noise && i < 64 && channels < 4) {
                // The head is exact: the first 64 samples are the response itself.
                ASSERT_EQ(ol, i < length ? static_cast<double>(r.channels[0][i]) : 0.0) << i;
            }
        }
        // The error bound follows the loudest expected sample, and the small constant keeps it
        // usable when the whole output is quiet.
        EXPECT_LT(worst, 2e-6 * scale + 1e-7) << "scale " << scale;
    }
}

INSTANTIATE_TEST_SUITE_P(ConvolutionEngine, ConvolutionCase,
                         ::testing::Combine(::testing::Values<std::size_t>(1, 64, 65, 512, 513, 4096, 20000, 480000),
                                            ::testing::Values(1, 2, 4)));

TEST(ConvolutionEngine, StagesPartitionTheResponse) {
    struct Case {
        int32_t length;
        int channels;
        int32_t partitions[4];
        int32_t jobsPerBlock[4];
        int32_t jobsPerTick[4];
    };
    // The rows fit a head of 64 samples followed by partitions of 64, 512, 4096 and 16384. So 512
    // = 64 + 7 * 64 fills the first stage, and sample 513 opens the second. For 480000 the last
    // stage needs (480000 - 16384) / 16384, rounded up to 29. Jobs per block leave out one
    // partition and count pairs of paths: 28 for two paths, 56 for four. Jobs per tick divide that
    // by the ticks of a block, rounded up, as in 12 / 8 giving 2.
    const Case cases[] = {
        {1, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {64, 2, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {65, 2, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {512, 1, {7, 0, 0, 0}, {6, 0, 0, 0}, {6, 0, 0, 0}},
        {513, 2, {7, 1, 0, 0}, {6, 0, 0, 0}, {6, 0, 0, 0}},
        {4097, 4, {7, 7, 1, 0}, {12, 12, 0, 0}, {12, 2, 0, 0}},
        {16385, 2, {7, 7, 3, 1}, {6, 6, 2, 0}, {6, 1, 1, 0}},
        {480000, 2, {7, 7, 3, 29}, {6, 6, 2, 28}, {6, 1, 1, 1}},
        {480000, 4, {7, 7, 3, 29}, {12, 12, 4, 56}, {12, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " x " + std::to_string(c.channels));
        const EnginePtr e = engineFor(decayingResponse(static_cast<std::size_t>(c.length), c.channels));
        EXPECT_EQ(e->length(), c.length);
        EXPECT_EQ(e->channels(), c.channels);
        // Mono still runs two paths, one for each ear, so it costs as many jobs as stereo.
        EXPECT_EQ(e->pathCount(), c.channels == 4 ? 4 : 2);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            EXPECT_EQ(e->stages()[s].partitions, c.partitions[s]);
            // A stage without partitions is unused, so its block and job numbers are not compared.
            if (c.partitions[s] == 0) continue;
            EXPECT_EQ(e->stages()[s].ticksPerBlock, e->stages()[s].block / 64);
            EXPECT_EQ(e->stages()[s].jobsPerBlock, c.jobsPerBlock[s]);
            EXPECT_EQ(e->stages()[s].jobsPerTick, c.jobsPerTick[s]);
        }
    }
}

// Follows the last stage, which has the longest blocks, through three of them. Work may only
// happen on each 64th sample and never exceed the per-tick share, or the load would bunch up at
// the block ends.
TEST(ConvolutionEngine, SpreadsPartitionJobsOverTheBlock) {
    const EnginePtr e = engineFor(decayingResponse(480000, 4));
    const ConvolutionStage& last = e->stages()[3];
    double l, r;
    for (int i = 0; i < 16384 * 3; ++i) {
        const int32_t before = last.jobsDone;
        e->tick(0.1, -0.1, l, r);
        if (i % 64 != 63) {
            ASSERT_EQ(last.jobsDone, before) << i;
        } else {
            // A block end starts the next block's jobs afresh.
            ASSERT_LE(last.jobsDone - (last.tickInBlock == 0 ? 0 : before), last.jobsPerTick) << i;
        }
        // 56 jobs (pairs of paths) at one per tick are all done well before the 256 ticks of a block end.
        if (i % 16384 == 16384 - 65) {
            // Sample 16319 of a block ends tick 255 of 256, so the jobs must be complete one tick
            // before the block does.
            ASSERT_EQ(last.jobsDone, last.jobsPerBlock) << i;
        }
    }
}

TEST(ConvolutionEngine, CountsSilenceAfterTheLastNonZeroInput) {
    const EnginePtr e = engineFor(decayingResponse(1000, 2));
    double l, r;
    EXPECT_FALSE(e->isSounding());  // a reset engine has seen nothing
    EXPECT_EQ(e->silentCount(), 1 << 30);
    // Silence means exactly zero in both inputs: even 1e-30 on the right alone restarts the count.
    e->tick(0.0, 1e-30, l, r);
    EXPECT_EQ(e->silentCount(), 0);
    // With 1000 taps the engine still counts as sounding after 33831 silent ticks and stops at the
    // next one. The hold therefore grows with the response and outlasts its tail.
    for (int i = 0; i < 1000 + 32831; ++i) e->tick(0.0, 0.0, l, r);
    EXPECT_TRUE(e->isSounding());
    e->tick(0.0, 0.0, l, r);
    EXPECT_FALSE(e->isSounding());
    e->tick(-0.5, 0.0, l, r);
    EXPECT_TRUE(e->isSounding());
    e->reset();
    EXPECT_FALSE(e->isSounding());
}

TEST(ConvolutionEngine, TickAndResetNeverAllocate) {
    for (int channels : {1, 4}) {
        SCOPED_TRACE(channels);
        const EnginePtr e = engineFor(decayingResponse(480000, channels));
        XorShift32 g;
        double l = 0, r = 0, sum = 0;
        // Counting starts after set-up, which may allocate. The 40000 ticks pass two ends of the
        // largest block, where the last stage's work starts anew, and the reset is still inside
        // the scope.
        pvbtest::AllocScope scope;
        for (int i = 0; i < 40000; ++i) {
            e->tick(g.nextBipolar(), g.nextBipolar(), l, r);
            sum += l + r;
        }
        e->reset();
        EXPECT_TRUE(scope.counts().clean());
        EXPECT_TRUE(std::isfinite(sum));
    }
}

TEST(ConvolutionEngine, SetUpRefusesUnusableResponses) {
    struct Case {
        const char* what;
        std::vector<std::vector<float>> channels;
    };
    // Only 1, 2 or 4 channels describe a known routing, and channel 0 must have samples. After a
    // refusal the engine still reports no length, no channels and its two default paths.
    const Case cases[] = {
        {"no channels", {}},
        {"3 channels", {{1.0f}, {1.0f}, {1.0f}}},
        {"5 channels", {{1.0f}, {1.0f}, {1.0f}, {1.0f}, {1.0f}}},
        {"empty channel 0", {{}, {1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImpulseResponse r;
        r.channels = c.channels;
        ConvolutionEngine e;
        EXPECT_FALSE(setUpPartitionedConvolution(e, r));
        EXPECT_EQ(e.length(), 0);
        EXPECT_EQ(e.channels(), 0);
        EXPECT_EQ(e.pathCount(), 2);
    }
}

TEST(BuildConvolutionEngine, BuildsFromASelectionOrSaysWhyNot) {
    ImpulseStatus status;
    // The first number of the selection picks the source: 1 a built-in row, 2 a file path, 0
    // nothing. The caller owns the engine that comes back, and one status object is filled anew by
    // each call.
    EnginePtr built(buildConvolutionEngine({1, 6, ""}, 44100, status));
    ASSERT_TRUE(built);
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(built->name(), "Vocal Booth 0.25 s");
    EXPECT_EQ(built->sampleRate(), 44100);
    EXPECT_EQ(built->channels(), 2);
    EXPECT_EQ(built->length(), static_cast<int32_t>(std::lround(status.seconds * 44100)));

    // A failed load returns null with status 2 and a reason fit to show, and the name is reduced
    // to the last part of the path. Selecting nothing also returns null, but with status 0, so the
    // two can be told apart.
    EnginePtr missing(buildConvolutionEngine({2, 0, "/nonexistent/room.wav"}, 48000, status));
    EXPECT_FALSE(missing);
    EXPECT_EQ(status.status, 2);
    EXPECT_EQ(status.error, "the file is missing (moved or deleted?)");
    EXPECT_EQ(status.name, "room.wav");

    EnginePtr none(buildConvolutionEngine({0, 0, ""}, 48000, status));
    EXPECT_FALSE(none);
    EXPECT_EQ(status.status, 0);
}


// Noise in runs of a repeating pattern of lengths, as the hash of every output bit (and the outputs).
struct ConvolutionRender {
    pvbtest::BitHash hash;
    Signal out;
};

// Each call resets the engine and restarts the generator, so the input is the same whatever the
// pattern. The left output fills the first half of out and the right output the second. Pattern
// entries must be positive, or the loop would not advance.
ConvolutionRender renderRuns(ConvolutionEngine& e, const std::vector<int32_t>& pattern, std::size_t total) {
    e.reset();
    XorShift32 g;
    Signal xl(total), xr(total);
    // The right input alternates 2500 samples of noise with 2500 of silence, so the paths also
    // meet zero input while the other side plays.
    for (std::size_t i = 0; i < total; ++i) xl[i] = g.nextBipolar(), xr[i] = i % 5000 < 2500 ? g.nextBipolar() : 0.0;
    ConvolutionRender r;
    r.out.resize(2 * total);
    std::size_t next = 0;
    for (std::size_t i = 0; i < total;) {
        // The pattern repeats until the signal ends and the last run is cut to fit: 50152 samples
        // in runs of 4096 end with one of 1000.
        const auto n = static_cast<int32_t>(std::min<std::size_t>(pattern[next++ % pattern.size()], total - i));
        e.process(&xl[i], &xr[i], n, &r.out[i], &r.out[total + i]);
        i += static_cast<std::size_t>(n);
    }
    for (double v : r.out) r.hash.add(v);
    return r;
}

// Blocks of any length give the bits of one sample at a time on each vector path, and the narrow path gives the
// bits the convolver has always given at this build; the wide path (AVX2 and FMA kernels for the spectral
// products) stays within single-precision rounding of it.
TEST(ConvolutionEngine, BlocksGiveTheBitsOfSingleSamplesAndBothPathsAgree) {
    struct Case {
        std::size_t length;
        int channels;
        uint64_t narrowHash;
    };
    const Case cases[] = {{50, 2, 0x9ad118b2c3c64870ull},
                          {20000, 1, 0x3ac44631222524eeull},
                          {20000, 4, 0xf76aea6e0e13da0bull},
                          {70000, 2, 0xc29bd19fd3feae43ull}};
    const std::vector<std::vector<int32_t>> patterns = {{64}, {7, 64, 1, 100, 33, 512, 2}, {4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " x " + std::to_string(c.channels));
        const EnginePtr e = engineFor(decayingResponse(c.length, c.channels));
        const std::size_t total = 3 * 16384 + 1000;
        // Read before the first switch to the narrow path, because afterwards the engine may no
        // longer tell whether the wide one is available.
        const bool wideHere = e->wideVectors();
        ConvolutionRender reference[2];
        for (int wide = 0; wide < 2; ++wide) {
            if (wide && !wideHere) continue;
            e->setWideVectors(wide != 0);
            // Runs of one sample set the reference for each path, and the longer runs must
            // reproduce its bits.
            reference[wide] = renderRuns(*e, {1}, total);
            for (const auto& pattern : patterns) {
                const ConvolutionRender got = renderRuns(*e, pattern, total);
                EXPECT_EQ(got.hash.value, reference[wide].hash.value) << "wide " << wide << ", first run " << pattern[0];
            }
        }
#if defined(__GLIBC__) && defined(__x86_64__)
        // The fixed hashes hold only for one math library and processor family, since functions
        // such as exp may round the last bit differently elsewhere.
        EXPECT_EQ(reference[0].hash.value, c.narrowHash);
#endif
        if (!wideHere) continue;
        double worst = 0.0, scale = 0.0;
        for (std::size_t i = 0; i < reference[0].out.size(); ++i) {
            worst = std::max(worst, std::fabs(reference[1].out[i] - reference[0].out[i]));
            scale = std::max(scale, std::fabs(reference[0].out[i]));
        }
        EXPECT_LT(worst, 2e-6 * scale) << "scale " << scale;
        // Responses of up to 64 samples have no partitions and so no spectral products, so both
        // paths may agree exactly there. For longer ones some difference proves that the other
        // kernels ran.
        if (c.length > 64) {
            EXPECT_GT(worst, 0.0) << "the wide path is not in use";
        }
    }
}

}
