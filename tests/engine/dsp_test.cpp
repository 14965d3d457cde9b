/*
 * Checks the engine's small building blocks one at a time: random sources, filters, ring-buffer
 * delays, the allpass, Hadamard mixing, delay-length choice and gain helpers. Expected values come
 * from closed formulas, from literal numbers, or from a second instance driven one sample at a
 * time. That last form ties the block routines to the single-sample ones: both get the same input
 * and must give the same samples, so a change to one has to be matched in the other. The final
 * test runs several primitives together under an allocation counter.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <vector>

#include "engine/constants.h"
#include "engine/delay_lengths.h"
#include "engine/delay_line.h"
#include "engine/denormals.h"
#include "engine/filters.h"
#include "engine/gains.h"
#include "engine/hadamard.h"
#include "engine/random.h"
#include "engine/settings.h"

#include "biquad_response.h"

using namespace VbDsp;

// The values are written out as literals, so changing a default in VbSettings fails here until
// this list follows. The table checks pin positions: an entry inserted ahead of index 7 or 11
// would shift what a stored index selects.
TEST(Settings, DefaultsMatchTheParameterDefaults) {
    const VbSettings s;
    EXPECT_EQ(s.algorithm, 0);
    EXPECT_EQ(s.mix, 1.0);
    EXPECT_EQ(s.predelayMs, 18.0);
    EXPECT_EQ(s.decay, 1.8);
    EXPECT_EQ(s.earlyLevelDb, -60.0);
    EXPECT_EQ(s.shimmerPitch, 3);
    EXPECT_EQ(s.wallMaterial, 2);
    EXPECT_EQ(s.floorMaterial, 3);
    EXPECT_EQ(s.ceilingMaterial, 2);
    EXPECT_EQ(kPredelayNoteBeats[11], 1.0);
    EXPECT_STREQ(kAlgorithmNames[7], "Convolution");
    EXPECT_STREQ(kMaterialNames[7], "Foam");
}

// Zero needs a substitute seed because a xorshift generator can never leave the all-zero state.
// nextBipolar maps a raw word w to w / 2^31 - 1: the first word, 1359758873, gives 0.63319 - 1 =
// -0.36681.
TEST(XorShift32, ZeroSeedEqualsGoldenSeedAndKnownSequence) {
    XorShift32 a, b;
    a.seed(0);
    b.seed(0x9E3779B9u);
    EXPECT_EQ(a.state, b.state);
    XorShift32 r;
    r.seed(0);
    EXPECT_EQ(r.nextRaw(), 1359758873u);
    EXPECT_EQ(r.nextRaw(), 3761132862u);
    // Seeding again restarts the sequence, so the two bipolar values come from the same two words
    // as the raw check.
    r.seed(0);
    EXPECT_DOUBLE_EQ(r.nextBipolar(), -0.36681294441223145);
    EXPECT_DOUBLE_EQ(r.nextBipolar(), 0.7514139413833618);
    r.seed(12345);
    for (int i = 0; i < 10000; ++i) {
        const double u = r.nextUnit(), v = r.nextBipolar();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        ASSERT_GE(v, -1.0);
        ASSERT_LT(v, 1.0);
    }
}

// seed draws twice, first for previous and then for target, and these numbers fix that order. next
// advances the phase by the product of its two arguments.
TEST(SmoothRandom, SeedsFromTheGeneratorAndMovesBetweenPoints) {
    SmoothRandom s;
    s.seed(0);
    EXPECT_DOUBLE_EQ(s.previous, -0.36681294441223145);
    EXPECT_DOUBLE_EQ(s.target, 0.7514139413833618);
    EXPECT_DOUBLE_EQ(s.current(), s.previous);
    // Half a cycle lands midway on the raised cosine.
    EXPECT_NEAR(s.next(1.0, 0.5), 0.5 * (s.previous + s.target), 1e-15);
    // The phase stands at 0.5, and adding 0.75 makes 1.25, which wraps to 0.25 while the old
    // target becomes previous. The target is saved first because next replaces it.
    const double oldTarget = s.target;
    s.next(1.0, 0.75);  // crosses a point
    EXPECT_DOUBLE_EQ(s.previous, oldTarget);
    EXPECT_NEAR(s.phase, 0.25, 1e-15);
}

// The upper limit is 0.49 of the sample rate, 0.49 * 48000 = 23520, and the lower one is 1 Hz. The
// designs below receive the raw out-of-range frequencies and must still come out stable.
TEST(ClampFrequency, LimitsAndStableDesignsAtThem) {
    EXPECT_DOUBLE_EQ(clampFrequency(30000.0, 48000.0), 23520.0);
    EXPECT_DOUBLE_EQ(clampFrequency(0.2, 48000.0), 1.0);
    struct Case { const char* name; BiquadCoefficients c; };
    const double fs = 48000.0;
    for (double f : {0.2, 30000.0}) {
        const Case cases[] = {
            {"hp", designHighPass(f, kButterworthQ, fs)},
            {"lp", designLowPass(f, kButterworthQ, fs)},
            {"ls+12", designLowShelf(f, 12.0, fs, kButterworthQ)},
            {"ls-24", designLowShelf(f, -24.0, fs, kButterworthQ)},
            {"hs+12", designHighShelf(f, 12.0, fs, kButterworthQ)},
            {"hs-24", designHighShelf(f, -24.0, fs, kButterworthQ)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(f));
            // Poles of z^2 + a1 z + a2 inside the unit circle.
            const std::complex<double> disc = std::sqrt(std::complex<double>(c.c.a1 * c.c.a1 - 4.0 * c.c.a2));
            // The square root is complex because a1^2 - 4 a2 is negative for a conjugate pole
            // pair, where a real root would be NaN.
            const double r1 = std::abs((-c.c.a1 + disc) / 2.0), r2 = std::abs((-c.c.a1 - disc) / 2.0);
            EXPECT_LT(r1, 1.0);
            EXPECT_LT(r2, 1.0);
        }
    }
}

namespace {
using pvbtest::biquadMagnitude;
// Measures the gain of a running filter from the peak of its sine output. At 1 kHz and 48 kHz the
// samples are 7.5 degrees apart, so a crest lies at most 3.75 degrees from a sample. That lowers a
// peak of 0.7071 by about 0.0015 at worst, within the caller's 2e-3 tolerance.
double measuredGain(BiquadCoefficients c, double f, double fs) {
    Biquad b;
    b.setCoefficients(c);
    double peak = 0.0;
    for (int n = 0; n < 48000; ++n) {
        const double y = b.tick(std::sin(2.0 * kPi * f * n / fs));
        // The first half of the run is skipped so that the start-up transient cannot set the peak.
        if (n > 24000) peak = std::max(peak, std::fabs(y));
    }
    return peak;
}
}

// A Butterworth section has gain sqrt(0.5) at its cutoff and falls by about 16 times over two
// octaves, since 1 / sqrt(1 + 4^4) is 0.0624. A shelf reaches half its decibels at the corner: 6
// dB gives 3 dB there, and -9 dB gives -4.5 dB. The loose 0.01 tolerances leave room for the
// frequency warping of the digital design.
TEST(BiquadDesigns, MatchCookbookMagnitudes) {
    const double fs = 48000.0, sqrtHalf = std::sqrt(0.5);
    struct Case { const char* name; BiquadCoefficients c; double f; double expected; double tol; };
    const Case cases[] = {
        {"lowpass at cutoff", designLowPass(1000, kButterworthQ, fs), 1000, sqrtHalf, 1e-9},
        {"lowpass passband", designLowPass(1000, kButterworthQ, fs), 20, 1.0, 1e-3},
        {"lowpass two octaves up", designLowPass(1000, kButterworthQ, fs), 4000, 1.0 / 16.0, 0.01},
        {"highpass at cutoff", designHighPass(250, kButterworthQ, fs), 250, sqrtHalf, 1e-9},
        {"highpass passband", designHighPass(250, kButterworthQ, fs), 10000, 1.0, 1e-3},
        {"highpass two octaves down", designHighPass(250, kButterworthQ, fs), 62.5, 1.0 / 16.0, 0.01},
        {"low shelf at DC", designLowShelf(300, 6.0, fs, kButterworthQ), 0.0, std::pow(10.0, 6.0 / 20.0), 1e-9},
        {"low shelf at corner", designLowShelf(300, 6.0, fs, kButterworthQ), 300, std::pow(10.0, 3.0 / 20.0), 1e-6},
        {"low shelf far above", designLowShelf(300, 6.0, fs, kButterworthQ), 20000, 1.0, 1e-3},
        {"high shelf at Nyquist", designHighShelf(4500, -9.0, fs, kButterworthQ), 24000, std::pow(10.0, -9.0 / 20.0), 1e-9},
        {"high shelf at corner", designHighShelf(4500, -9.0, fs, kButterworthQ), 4500, std::pow(10.0, -4.5 / 20.0), 1e-6},
        {"high shelf at DC", designHighShelf(4500, -9.0, fs, kButterworthQ), 0, 1.0, 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(biquadMagnitude(c.c, c.f, fs), c.expected, c.tol);
    }
    // The running filter has the designed response.
    EXPECT_NEAR(measuredGain(designLowPass(1000, kButterworthQ, fs), 1000, fs), sqrtHalf, 2e-3);
}

// Swapping coefficients leaves z1 and z2 alone, so a filter can be retuned while it runs without
// dropping the signal it holds. reset does the opposite: it zeroes the state and keeps the design.
TEST(Biquad, ResetKeepsCoefficientsAndNewCoefficientsKeepState) {
    Biquad b;
    b.setCoefficients(designLowPass(1000, kButterworthQ, 48000));
    b.tick(1.0);
    const double z1 = b.z1;
    b.setCoefficients(designHighPass(100, kButterworthQ, 48000));
    EXPECT_EQ(b.z1, z1);
    b.reset();
    EXPECT_EQ(b.z1, 0.0);
    EXPECT_EQ(b.z2, 0.0);
    EXPECT_EQ(b.c, designHighPass(100, kButterworthQ, 48000));
}

TEST(DelayLine, CapacityIsNextPowerOfTwoAndReadsBack) {
    struct Case { uint32_t ask, capacity; };
    // Wrapping by mask works only for power-of-two capacities, because the mask is capacity - 1. A
    // request for 1025 rounds up to 2048 with mask 2047, while an exact 1024 is not doubled.
    for (const Case c : {Case{1000, 1024}, Case{1024, 1024}, Case{1025, 2048}, Case{1, 1}, Case{3, 4}}) {
        SCOPED_TRACE(c.ask);
        DelayLine d;
        d.resize(c.ask);
        EXPECT_EQ(d.capacity(), c.capacity);
        EXPECT_EQ(d.mask(), c.capacity - 1);
    }
    DelayLine d;
    d.resize(8);
    // Twenty writes into eight slots leave 13 to 20 in the ring. Delay 1 is the newest, so delay 8
    // is 20 - 7 = 13.
    for (int i = 1; i <= 20; ++i) d.write(static_cast<float>(i));
    EXPECT_EQ(d.read(1), 20.0f);  // written last
    EXPECT_EQ(d.read(8), 13.0f);  // wraps by masking
    d.clear();
    EXPECT_EQ(d.read(1), 0.0f);
    EXPECT_EQ(d.writeIndex(), 0u);
}

TEST(Allpass, IsAllpassAndMatchesItsDifferenceEquation) {
    Allpass ap;
    ap.ring.resize(64);
    ap.delay = 7;
    ap.gain = 0.6;
    // y[n] = -g x[n] + x[n-D] + g y[n-D]
    std::vector<double> x(4000), y(4000);
    XorShift32 r;
    r.seed(7);
    for (auto& v : x) v = r.nextBipolar();
    double ein = 0, eout = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        y[n] = ap.tick(x[n]);
        // For the first seven samples the ring has nothing to give back, so the reference keeps
        // only the -g x[n] term. The 1e-6 tolerance covers the float storage in the ring.
        const double ref = -0.6 * x[n] + (n >= 7 ? x[n - 7] + 0.6 * y[n - 7] : 0.0);
        ASSERT_NEAR(y[n], ref, 1e-6) << n;
    }
    // Energy is preserved once the impulse has rung out.
    Allpass ap2;
    ap2.ring.resize(64);
    ap2.delay = 7;
    ap2.gain = 0.6;
    // The echo shrinks by 0.6 on each pass of 7 samples, so 4000 samples allow about 571 passes
    // and what is left of the tail is negligible.
    for (int n = 0; n < 4000; ++n) {
        const double in = n == 0 ? 1.0 : 0.0;
        const double out = ap2.tick(in);
        ein += in * in;
        eout += out * out;
    }
    EXPECT_NEAR(eout, ein, 1e-6);
}

// Runs through the vector path, runs that wrap the ring, short delays and float-span input all give the ticks' bits.
TEST(Allpass, BlocksMatchTicksBitForBit) {
    struct Case {
        const char* name;
        int32_t delay, run;
        bool fromSpan;
    };
    // Runs longer than the delay need outputs made earlier in the same run: with delay 7, sample 7
    // of a run reads what sample 0 wrote. Runs of 32 start only at slots 0 and 32 of the 64, so
    // the runs of 13 are there to cross the ring's end at changing positions.
    const Case cases[] = {
        {"delay below four", 3, 32, false},
        {"whole runs", 7, 32, false},
        {"odd runs wrapping the ring", 9, 13, false},
        {"input from a float span", 11, 32, true},
        {"single samples", 5, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Allpass blocked, ticked;
        for (Allpass* a : {&blocked, &ticked}) {
            a->ring.resize(64);
            a->delay = c.delay;
            a->gain = -0.6;
        }
        XorShift32 r;
        for (int run = 0; run < 40; ++run) {
            float source[32];
            double x[32];
            for (int32_t j = 0; j < c.run; ++j) {
                source[j] = static_cast<float>(r.nextBipolar());
                // With a span as input, x starts as filler and serves only as output. A block
                // routine that read x by mistake would pick up 99.0 and fail the comparison.
                x[j] = c.fromSpan ? 99.0 : source[j];
            }
            blocked.processBlock(x, c.run, c.fromSpan ? source : nullptr);
            // Comparing bit patterns also tells -0.0 from 0.0, which a plain equality test would
            // accept as the same.
            for (int32_t j = 0; j < c.run; ++j)
                ASSERT_EQ(std::bit_cast<uint64_t>(x[j]), std::bit_cast<uint64_t>(ticked.tick(source[j])))
                    << "run " << run << ", sample " << j;
        }
    }
}

// Each step moves the write position by 5 in a ring of 16. As 5 and 16 share no factor, the spans
// start at every slot in turn, including those where a span has to be split at the end.
TEST(DelayLine, SpansMatchSingleReadsAndWritesAcrossTheWrap) {
    DelayLine spans, singles;
    spans.resize(16);
    singles.resize(16);
    XorShift32 r;
    for (int step = 0; step < 30; ++step) {
        SCOPED_TRACE(step);
        // Delays of 5..9 read runs of 5, the newest of them written by this step.
        const int32_t d = 5 + step % 5, n = 5;
        double got[n];
        // The read comes before the write, so with d = 5 the run covers delays 5 down to 1 and
        // ends on the newest stored sample.
        spans.readSpan(d, n, got);
        const float* in = spans.spanPointer(d, n);
        for (int32_t j = 0; j < n; ++j) {
            // readAhead stands in for a read after j more writes, so the write index need not move
            // while the run is checked.
            const float expected = singles.readAhead(d, j);
            EXPECT_EQ(got[j], expected);
            // A null pointer is accepted, and then only the copy made by readSpan is checked for
            // that step.
            if (in) {
                EXPECT_EQ(in[j], expected);
            }
        }
        double x[n];
        for (double& v : x) v = r.nextBipolar();
        spans.writeSpan(x, n);
        for (double v : x) singles.write(static_cast<float>(v));
        EXPECT_EQ(spans.writeIndex(), singles.writeIndex());
    }
    for (int32_t k = 1; k <= 16; ++k) EXPECT_EQ(spans.read(k), singles.read(k));
}

// Frequencies under 1 Hz give the 1 Hz coefficient, so 0 Hz does not freeze the filter. A step
// moves y by k times its distance to the input: with k = 0.5 and input 1, y goes 0, 0.5, 0.75.
TEST(OnePole, CoefficientAndStep) {
    EXPECT_DOUBLE_EQ(onePoleCoefficient(0.0, 48000), onePoleCoefficient(1.0, 48000));
    EXPECT_NEAR(onePoleCoefficient(100.0, 48000), 1.0 - std::exp(-2.0 * kPi * 100.0 / 48000.0), 1e-15);
    OnePole p;
    EXPECT_EQ(p.tick(0.25), 0.25);  // default passes through
    p.k = 0.5;
    p.y = 0.0;
    EXPECT_EQ(p.tick(1.0), 0.5);
    EXPECT_EQ(p.tick(1.0), 0.75);
}

// The transform is unscaled, so applying it twice multiplies by its size, 16 or 8. Callers that
// need constant energy have to scale the result themselves.
TEST(Hadamard, TwiceIsScaledIdentityAndFirstRowSums) {
    double x[16], orig[16];
    XorShift32 r;
    r.seed(3);
    for (int i = 0; i < 16; ++i) orig[i] = x[i] = r.nextBipolar();
    hadamard16(x);
    double sum = 0;
    for (double v : orig) sum += v;
    EXPECT_NEAR(x[0], sum, 1e-12);
    hadamard16(x);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(x[i], 16.0 * orig[i], 1e-12);
    double y[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    hadamard8(y);
    for (double v : y) EXPECT_EQ(v, 1.0);
    double z[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    hadamard8(z);  // Sylvester row 1 alternates signs
    for (int i = 0; i < 8; ++i) EXPECT_EQ(z[i], i % 2 ? -1.0 : 1.0);
    hadamard8(z);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(z[i], i == 1 ? 8.0 : 0.0);
}

// Four-point interpolation reproduces a cubic exactly, so the only error left is from storing p(k)
// as float. The samples are written from k = 40 down so that k = 1 ends up newest.
TEST(LagrangeRead, ExactOnCubicsAndIntegerPositions) {
    DelayLine d;
    d.resize(64);
    // Sample at delay k (k = 1 is the last written) holds p(k).
    auto p = [](double k) { return 0.5 + 0.25 * k - 0.125 * k * k + 0.01 * k * k * k; };
    for (int k = 40; k >= 1; --k) d.write(static_cast<float>(p(k)));
    for (double pos : {2.0, 3.25, 5.5, 10.875, 20.01}) {
        SCOPED_TRACE(pos);
        EXPECT_NEAR(lagrangeRead(d, pos), p(pos), 2e-5);
    }
    // A whole-number position must return the stored sample itself, with no rounding from the
    // interpolation.
    EXPECT_EQ(lagrangeRead(d, 7.0), static_cast<double>(d.read(7)));
}

TEST(PickDelayLengths, AvoidsSimpleRatios) {
    const double targets[2] = {100.0, 200.0};
    struct Case { bool primes; int32_t a, b; };
    // Targets of 100 and 200 form a 1:2 ratio, which would make the echoes coincide. With primes
    // the picks are 101 and 199, a ratio of about 1.97; without them 100 stays and 200 moves to
    // 203, a ratio of 2.03.
    for (const Case c : {Case{true, 101, 199}, Case{false, 100, 203}}) {
        SCOPED_TRACE(c.primes);
        int32_t out[2] = {};
        pickDelayLengths(targets, 2, out, nullptr, 0, 0.012, 0.06, nullptr, 0.03, c.primes);
        EXPECT_EQ(out[0], c.a);
        EXPECT_EQ(out[1], c.b);
    }
}

// Three targets ask for 50, which is excluded, so each must settle on a different neighbour no
// more than 6 away.
TEST(PickDelayLengths, HonoursExclusionsDistinctnessAndMinimum) {
    const double targets[4] = {0.5, 50.0, 50.0, 50.0};
    const int32_t exclude[1] = {50};
    int32_t out[4] = {};
    pickDelayLengths(targets, 4, out, exclude, 1, 0.012, 0.06, nullptr, 0.0, false);
    EXPECT_EQ(out[0], 2);  // lengths below 2 are raised
    for (int i = 1; i < 4; ++i) {
        EXPECT_NE(out[i], 50);
        for (int j = 0; j < i; ++j) EXPECT_NE(out[i], out[j]);
        EXPECT_NEAR(out[i], 50, 6);
    }
}

// Squares of primes such as 49 and 121 catch a divisor search that stops just short of the square
// root. 0 and 1 count as not prime.
TEST(IsPrime, SmallNumbers) {
    const int primes[] = {2, 3, 5, 7, 11, 13, 101, 199, 7919};
    const int composites[] = {0, 1, 4, 9, 25, 49, 100, 121, 7917};
    for (int p : primes) EXPECT_TRUE(isPrime(p)) << p;
    for (int c : composites) EXPECT_FALSE(isPrime(c)) << c;
}

// -60 dB acts as off and gives exactly 0, while -59.99 dB still gives a small gain. A release of
// 150 ms at 48 kHz is 7200 samples, hence exp(-1 / 7200); 0 ms gives 0 and avoids the division.
TEST(SmallFunctions, DbToGainAndRelease) {
    EXPECT_DOUBLE_EQ(dbToGainOrZero(0.0), 1.0);
    EXPECT_NEAR(dbToGainOrZero(-6.0), 0.5011872336272722, 1e-15);
    EXPECT_EQ(dbToGainOrZero(-60.0), 0.0);
    EXPECT_GT(dbToGainOrZero(-59.99), 0.0);
    EXPECT_EQ(releaseCoefficient(0.0, 48000), 0.0);
    EXPECT_NEAR(releaseCoefficient(150.0, 48000), std::exp(-1.0 / 7200.0), 1e-15);
}

// The product, about 1e-41, is below the smallest normal float (about 1.18e-38) but still
// representable as a denormal. volatile makes the multiplication happen at run time, under the
// floating-point mode then in force. The guard must restore that mode when its scope ends.
TEST(DenormalGuard, FlushesWhileHeldAndRestores) {
    volatile float tiny = 1e-38f;
    {
        DenormalGuard g;
        volatile float r = tiny * 1e-3f;
        EXPECT_EQ(r, 0.0f);
    }
    volatile float r = tiny * 1e-3f;
    EXPECT_GT(r, 0.0f);
}

#include "support/alloc_counter.h"

// All resizing is done before the measured scope opens, since the ring buffers allocate there. The
// probe runs first because a counter that sees nothing would let the real check pass for the wrong
// reason.
TEST(AudioThreadRule, PrimitivesTickWithoutAllocating) {
    DelayLine d;
    d.resize(4096);
    Allpass ap;
    ap.ring.resize(1024);
    ap.delay = 500;
    Biquad b;
    b.setCoefficients(designLowShelf(300, 3, 48000, kButterworthQ));
    SmoothRandom sr;
    sr.seed(9);
    OnePole p;
    p.k = onePoleCoefficient(10, 48000);
    double acc = 0;
    {
        pvbtest::AllocScope probe;
        void* p = ::operator new(64);  // the probe sees heap use (a call the compiler may not elide)
        ::operator delete(p);
        EXPECT_GE(probe.counts().allocations, 1u);
    }
    pvbtest::AllocScope scope;
    for (int i = 0; i < 10000; ++i) {
        d.write(static_cast<float>(i % 7));
        double x[16] = {lagrangeRead(d, 100.5), ap.tick(d.read(3)), b.tick(1.0), sr.next(0.5, 1.0 / 48000), p.tick(1)};
        hadamard16(x);
        // x[0] is the sum of all sixteen inputs, so every primitive feeds acc, and the later check
        // on acc keeps the work from being optimized away.
        acc += x[0];
    }
    EXPECT_TRUE(scope.counts().clean());
    EXPECT_TRUE(std::isfinite(acc));
}
