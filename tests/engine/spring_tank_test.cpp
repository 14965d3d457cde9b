/*
 * Drives the spring tank both through its free design functions and as a running unit. The design
 * tests compare delays, gains, line lengths and filter coefficients with values worked out by hand
 * or with a second calculation made here. The render tests build a tank on the heap, feed it an
 * impulse or noise, and measure decay, arrival time or level from the output. Several of them then
 * use the same design functions to set the limits for what was measured. The last test turns whole
 * renders into hashes, so a change of a single output bit shows.
 */
#include "engine/constants.h"
#include "engine/delay_lengths.h"
#include "engine/delay_line.h"
#include "engine/filters.h"
#include "engine/spring_tank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <memory>
#include <vector>

#include "biquad_response.h"
#include "bit_hash.h"
#include "decay_measure.h"
#include "engine_render.h"
#include "tests/support/alloc_counter.h"

namespace {

using namespace VbDsp;

// The defaults are a middle setting: size 0.5 with a decay of 1.8 s gives a length scale of
// exactly 1.0. Tests change just the fields they care about, and some literals further down repeat
// these defaults, so a change here must be carried there.
struct Settings {
    double decay = 1.8, lowMult = 1.0, lowFreq = 300.0, highMult = 0.6, highFreq = 4500.0;
    double size = 0.5, diffusion = 0.75, modDepth = 0.3, modRate = 0.5, drip = 0.6;
    bool freeze = false;
};

// The control list is filled by position, so its order has to follow the fields setControls takes;
// two swapped doubles would still compile. Drip travels through its own setter, so both calls are
// needed to bring a tank to the given settings.
void apply(SpringTank& t, const Settings& s) {
    t.setControls({s.decay, s.lowMult, s.lowFreq, s.highMult, s.highFreq, s.size, s.diffusion, s.modDepth, s.modRate,
                   s.freeze});
    t.setDrip(s.drip);
}

// The tank is large (its rings live on the heap, the rest inline), so tests keep it on the heap too.
std::unique_ptr<SpringTank> makeTank(double fs, const Settings& s) {
    // Controls go in before prepare, so the tank starts at these settings instead of moving
    // towards them. The test that starts frozen depends on this order: it reads an input gain of 0
    // before the first tick.
    auto t = std::make_unique<SpringTank>();
    apply(*t, s);
    t->prepare(fs);
    return t;
}

// Feeds a unit impulse to the left input alone and keeps the left output alone. The tank's state
// carries on afterwards, so a caller can still read its filters and loop lengths.
std::vector<double> renderImpulse(SpringTank& t, int samples) {
    std::vector<double> out(static_cast<std::size_t>(samples));
    for (int n = 0; n < samples; ++n) {
        double l, r;
        t.tick(n == 0 ? 1.0 : 0.0, 0.0, l, r);
        out[n] = l;
    }
    return out;
}

using pvbtest::biquadMagnitude;

// T60 of one line at f from its design: the loss of filters A and B per pass, one pass lasting the group delay.
double designedT60(const LineLoopFilter& line, double baseDelay, double f, double fs) {
    // The gains of the two shelves multiply, so one logarithm gives their joint loss in dB. A loss
    // of -1.5 dB over a pass of 2400 samples at 48 kHz, 0.05 s, gives 60 / 1.5 * 0.05 = 2 s. The
    // loss must be below 0 dB: at 0 the division has no finite result, and a gain would turn the
    // time negative.
    const double lossDb =
        20.0 * std::log10(biquadMagnitude(line.lowShelf, f, fs) * biquadMagnitude(line.highShelf, f, fs));
    return -60.0 * allpassChainGroupDelay(line, f, baseDelay, fs) / fs / lossDb;
}

// Reverberation time in an octave band: backward-integrated energy, a straight line through -5..-25 dB.
double measuredT60(const std::vector<double>& x, double centre, double fs) {
    return pvbtest::decayTime({pvbtest::octaveBand(x, centre, fs)}, fs, -25.0);
}

TEST(SpringDesign, GoldenValues) {
    struct DelayCase {
        double fs;
        int32_t m;
    };
    // The delay is a whole number of samples, so it doesn't scale exactly with the rate: 48 kHz
    // gives 6, but 96 kHz gives 11 and not 12.
    for (const DelayCase& c : {DelayCase{48000.0, 6}, {44100.0, 5}, {8000.0, 1}, {96000.0, 11}, {192000.0, 22}}) {
        SCOPED_TRACE(c.fs);
        EXPECT_EQ(springAllpassDelay(c.fs), c.m);
    }

    struct FloorCase {
        LoopBands in;
        double decay, lowMult, highMult;
    };
    // Neither the decay nor its product with a multiplier may fall below 0.35 s. A decay of 2 s
    // with a low multiplier of 0.1 would give 0.2 s, so the multiplier rises to 0.35 / 2 = 0.175.
    // In the first row the decay itself rises to 0.35 s, which forces the high multiplier from 0.6
    // to 1. In the last row 20 * 0.1 = 2 s is already long enough and stays.
    const FloorCase floors[] = {
        {{0.1, 1.0, 300.0, 0.6, 4500.0}, 0.35, 1.0, 1.0},
        {{1.0, 0.25, 300.0, 0.6, 4500.0}, 1.0, 0.35, 0.6},
        {{1.0, 1.0, 300.0, 0.1, 4500.0}, 1.0, 1.0, 0.35},
        {{2.0, 0.1, 300.0, 1.5, 4500.0}, 2.0, 0.175, 1.5},
        {{20.0, 4.0, 50.0, 0.1, 16000.0}, 20.0, 4.0, 0.1},
    };
    for (const FloorCase& c : floors) {
        SCOPED_TRACE(testing::Message() << c.in.decay << " s, " << c.in.lowMult << ", " << c.in.highMult);
        const LoopBands f = floorSpringBands(c.in);
        EXPECT_DOUBLE_EQ(f.decay, c.decay);
        EXPECT_DOUBLE_EQ(f.lowMult, c.lowMult);
        EXPECT_DOUBLE_EQ(f.highMult, c.highMult);
        // The corner frequencies must pass through untouched, hence the exact comparison.
        EXPECT_EQ(f.lowFreq, c.in.lowFreq);
        EXPECT_EQ(f.highFreq, c.in.highFreq);
    }

    struct GainCase {
        double drip, gain;
    };
    // The gain runs in a straight line from 0.35 to 0.8 as drip goes from 0 to 1: 0.35 + 0.45 *
    // 0.6 = 0.62. Drip outside that range is held at its ends, as the last two cases show.
    for (const GainCase& c : {GainCase{0.0, 0.35}, {1.0, 0.8}, {0.6, 0.62}, {-1.0, 0.35}, {3.0, 0.8}}) {
        SCOPED_TRACE(c.drip);
        EXPECT_DOUBLE_EQ(springDispersionGain(c.drip), c.gain);
    }

    struct ScaleCase {
        double size, decay, scale;
    };
    // The raw scale is 0.75 + 0.5 * size, capped at about 3.034 times the decay, then rounded to a
    // step of 1/200 in its logarithm. Size 0 gives 200 * ln 0.75 = -57.5, rounded to -58. At size
    // 1 and decay 0.35 s the cap of 1.062 wins over 1.25, and 200 * ln 1.062 = 12.03 becomes 12.
    const ScaleCase scales[] = {
        {0.0, 20.0, std::exp(-58.0 / 200.0)},  // 0.75 quantised
        {1.0, 20.0, std::exp(45.0 / 200.0)},   // 1.25 quantised
        {0.5, 1.8, 1.0},
        {1.0, 0.35, std::exp(12.0 / 200.0)},  // 3.034327084880064 * 0.35 = 1.062
        {1.0, 0.1, std::exp(12.0 / 200.0)},   // Decay below 0.35 s counts as 0.35 s
        {0.0, 0.1, std::exp(-58.0 / 200.0)},
        {-1.0, 5.0, std::exp(-58.0 / 200.0)},
        {0.52, 1.8, std::exp(std::round(200.0 * std::log(1.01)) / 200.0)},
    };
    for (const ScaleCase& c : scales) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", decay " << c.decay);
        EXPECT_DOUBLE_EQ(springLengthScale(c.size, c.decay), c.scale);
    }

    struct DepthCase {
        double depth, rate, radians;
    };
    // Full depth is 0.35 radians up to a rate of 0.5 and shrinks above it by (0.5 / rate) to the
    // power 1.5: rate 2 gives 0.25^1.5 = 0.125. The last row shows both limits, with depth held at
    // 1 and rate at 10, since 0.5 / 10 = 0.05.
    const DepthCase depths[] = {
        {1.0, 0.5, 0.35},  {1.0, 2.0, 0.35 * 0.125}, {0.5, 0.05, 0.175},
        {0.0, 2.0, 0.0},   {1.0, 0.001, 0.35},       {2.0, 40.0, 0.35 * std::pow(0.05, 1.5)},
    };
    for (const DepthCase& c : depths) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", rate " << c.rate);
        EXPECT_NEAR(rotationDepth(c.depth, c.rate), c.radians, 1e-15);
    }

    SpringTank tank;
    tank.prepare(48000.0);
    // Compared exactly, because a modulator that starts elsewhere would also change the modulated
    // renders hashed in the last test.
    EXPECT_EQ(tank.rotation().modulators[0].previous, -0.2259129285812378);
    EXPECT_EQ(tank.rotation().modulators[0].target, 0.10371029376983643);
}

// The three scales are the two ends that size can reach and the middle. Targets are worked out
// here independently of designSpringLengths, so a change to the spacing of the lines has to be
// made in both places.
TEST(SpringDesign, LineLengthsArePrimesNearTheirTargetsAndFitTheRings) {
    for (double fs : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        for (double scale : {std::exp(-58.0 / 200.0), 1.0, std::exp(45.0 / 200.0)}) {
            SCOPED_TRACE(testing::Message() << fs << " Hz, scale " << scale);
            int32_t lengths[kSpringLines];
            designSpringLengths(scale, fs, lengths);
            SpringTank tank;
            tank.prepare(fs);
            for (int i = 0; i < kSpringLines; ++i) {
                const double f = std::clamp(i / 7.0 + 0.058571428571428566 * std::sin(1.9 * i + 0.3), 0.0, 1.0);
                const double target = std::pow(29.0 / 14.0, f) * 0.028 * fs * scale;
                EXPECT_TRUE(isPrime(lengths[i])) << lengths[i];
                // The margin leaves room for the move from the target to a prime not yet taken:
                // about 180 samples either way for a target of 1361.
                EXPECT_LE(std::fabs(lengths[i] - target), 0.13 * target + 3.0) << "line " << i;
                // Distinct primes share no factor, so the echoes of two lines fall together as
                // rarely as their lengths allow.
                for (int k = 0; k < i; ++k) EXPECT_NE(lengths[i], lengths[k]);
                // Interpolated reads reach two samples past the delay.
                EXPECT_LT(lengths[i] + 2u, tank.lines()[i].capacity());
            }
            // The ring must also hold the longest target, 58 ms at scale 1.25, with 6 % to spare:
            // at 48 kHz that is 3688.8 + 3 samples.
            EXPECT_LT(0.058 * 1.25 * 1.06 * fs + 3.0, static_cast<double>(tank.lines()[0].capacity()));
        }
    }
}

// Group delay of a chain of Schroeder allpasses, computed from its impulse response.
double measuredChainDelay(int count, int32_t m, double g, double f, double fs) {
    std::vector<Allpass> chain(static_cast<std::size_t>(count));
    for (Allpass& ap : chain) {
        // The ring is a few samples longer than the delay, so the delayed sample is still there
        // when it is read.
        ap.ring.resize(static_cast<uint32_t>(m + 4));
        ap.delay = m;
        ap.gain = g;
    }
    // h gathers the spectrum at f and nh the same sum weighted by n. The real part of nh / h is
    // the group delay: an impulse response that is a single 1 at sample 5 gives h = e and nh = 5e,
    // so 5. No phase has to be unwrapped this way.
    std::complex<double> h = 0.0, nh = 0.0;
    const double w = 2.0 * kPi * f / fs;
    // The sum has to run until the allpass tails have died away, because late samples carry a
    // large weight n.
    for (int n = 0; n < 200000; ++n) {
        double x = n == 0 ? 1.0 : 0.0;
        for (Allpass& ap : chain) x = ap.tick(x);
        const std::complex<double> e = std::polar(1.0, -w * n);
        h += x * e;
        nh += static_cast<double>(n) * x * e;
    }
    return (nh / h).real();
}

TEST(SpringDesign, ChainGroupDelayMatchesTheAllpassesItDescribes) {
    struct Case {
        int count;
        int32_t m;
        double g, f, fs;
    };
    const Case cases[] = {
        {20, 6, 0.35, 1000.0, 48000.0}, {20, 6, 0.8, 200.0, 48000.0}, {20, 6, 0.8, 3000.0, 48000.0},
        {20, 1, 0.62, 500.0, 8000.0},   {3, 11, 0.5, 7000.0, 96000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x (" << c.m << ", " << c.g << ") at " << c.f << " Hz");
        LineLoopFilter line;
        line.chainCount = c.count;
        line.chainDelay = c.m;
        line.chainGain = c.g;
        // The base delay passed in must already count the nominal delay of the chain, here 20 * 6
        // = 120 on top of 1000 in the first case. The function adds the amount by which the group
        // delay differs from that, so taking off 1000 leaves the delay of the chain alone.
        const double designed = allpassChainGroupDelay(line, c.f, 1000.0 + c.count * c.m, c.fs) - 1000.0;
        // The float rings round the allpass state; the phase slope stays within a small fraction of a sample.
        EXPECT_NEAR(designed, measuredChainDelay(c.count, c.m, c.g, c.f, c.fs), 0.02);
    }

    // The same function also serves lines that list their allpasses one by one, with separate
    // delays and gains, in place of a uniform chain.
    LineLoopFilter fdnLine;
    fdnLine.allpassCount = 2;
    fdnLine.allpassDelay = {25.0, 46.0};
    fdnLine.allpassGain = {0.3, -0.3};
    const double w = 2.0 * kPi * 700.0 / 48000.0;
    double expected = 3000.0;
    for (int k = 0; k < 2; ++k) {
        const double m = fdnLine.allpassDelay[k], a = fdnLine.allpassGain[k];
        // Each term takes off m because the base of 3000 already contains it. Near 0 Hz a gain of
        // 0.3 on 25 samples gives 0.91 * 25 / 0.49 = 46.4, so 21.4 extra, while a gain of -0.3 on
        // 46 samples gives 24.8, so 21.2 less.
        expected += (1 - a * a) * m / (1 - 2 * a * std::cos(m * w) + a * a) - m;
    }
    EXPECT_NEAR(allpassChainGroupDelay(fdnLine, 700.0, 3000.0, 48000.0), expected, 1e-9);
    // A line without allpasses must hand back the base delay exactly, with nothing added by
    // rounding.
    EXPECT_EQ(allpassChainGroupDelay(LineLoopFilter{}, 700.0, 3000.0, 48000.0), 3000.0);
}

TEST(SpringDesign, LineFiltersGiveSixtyDecibelsInTheRequestedTimes) {
    const double fs = 48000.0;
    // The two multipliers set the times expected below: 2 * 1.5 = 3 s at the low end and 2 * 0.5 =
    // 1 s at the high end.
    const LoopBands bands{2.0, 1.5, 300.0, 0.5, 4000.0};
    const LineLoopFilter line = designSpringLineFilter(2003.0, 20, 6.0, 0.62, bands, fs);
    const double base = 2003.0 + 120.0;
    EXPECT_EQ(line.chainCount, 20);
    EXPECT_EQ(line.allpassCount, 0);
    // At 1 kHz a pass has to lose its share of 60 dB. If the group delay were 2400 samples, the
    // gain would be -60 * 2400 / (2 * 48000) = -1.5 dB.
    EXPECT_NEAR(line.gainDb, -60.0 * allpassChainGroupDelay(line, 1000.0, base, fs) / (2.0 * fs), 1e-12);
    // The shelves settle to their full gains well away from their corners.
    struct Case {
        double f, t60, tolerance;
    };
    for (const Case& c : {Case{20.0, 3.0, 0.03}, Case{16000.0, 1.0, 0.05}}) {
        SCOPED_TRACE(c.f);
        EXPECT_NEAR(designedT60(line, base, c.f, fs), c.t60, c.tolerance * c.t60);
    }
    // So short a decay asks for an enormous loss per pass. The gain stops at -120 dB, which keeps
    // the shelf coefficients finite.
    const LineLoopFilter floor = designSpringLineFilter(2003.0, 20, 6.0, 0.62, {1e-9, 1.0, 300.0, 1.0, 4000.0}, fs);
    EXPECT_EQ(floor.gainDb, -120.0);
    EXPECT_TRUE(std::isfinite(floor.lowShelf.b0));
}

TEST(SpringDesign, DecayModelMatchesTheSettledTank) {
    struct Case {
        double fs, size, drip, decay, lowMult, highMult;
    };
    // The last case asks for 0.2 s, below the 0.35 s floor, so the model and the tank must both
    // apply the floor to agree.
    const Case cases[] = {
        {48000.0, 0.5, 0.6, 1.8, 1.0, 0.6}, {96000.0, 1.0, 0.0, 7.0, 3.0, 0.2}, {8000.0, 0.0, 1.0, 0.2, 1.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, size " << c.size << ", decay " << c.decay);
        Settings s;
        s.size = c.size;
        s.drip = c.drip;
        s.decay = c.decay;
        s.lowMult = c.lowMult;
        s.highMult = c.highMult;
        auto tank = makeTank(c.fs, s);
        double l, r;
        tank->tick(0.0, 0.0, l, r);
        LineLoopFilter filters[kSpringLines];
        double base[kSpringLines];
        // The corners 300 and 4500 repeat the defaults in Settings, which the cases leave alone.
        // The comparisons below are exact, so the model and the tank must arrive at the same bits
        // and not just at close values.
        springDecayModel(c.size, c.drip, {c.decay, c.lowMult, 300.0, c.highMult, 4500.0}, c.fs, filters, base);
        for (int i = 0; i < kSpringLines; ++i) {
            EXPECT_EQ(base[i], tank->loopFilters().loopLengths()[i]);
            EXPECT_EQ(filters[i].lowShelf, tank->loopFilters().lowShelves().coefficients(i));
            EXPECT_EQ(filters[i].highShelf, tank->loopFilters().highShelves().coefficients(i));
        }
    }
}

TEST(SpringDesign, DecayModelUsesTheDesignedLengthsAndFlooredBands) {
    const double fs = 44100.0;
    LineLoopFilter filters[kSpringLines];
    double base[kSpringLines];
    // The requested 0.1 s is floored to 0.35 s, and both multipliers then rise to 1. The expected
    // values below are built from those floored numbers.
    springDecayModel(1.0, 1.0, {0.1, 0.25, 300.0, 0.6, 4500.0}, fs, filters, base);
    int32_t lengths[kSpringLines];
    designSpringLengths(springLengthScale(1.0, 0.35), fs, lengths);
    for (int i = 0; i < kSpringLines; ++i) {
        SCOPED_TRACE(i);
        // The loop length is the line plus its whole chain: 20 allpasses of 5 samples at 44.1 kHz
        // add 100.
        EXPECT_EQ(base[i], lengths[i] + 20.0 * 5);
        const LineLoopFilter expected =
            designSpringLineFilter(lengths[i], 20, 5, 0.8, {0.35, 1.0, 300.0, 1.0, 4500.0}, fs);
        EXPECT_EQ(filters[i].lowShelf, expected.lowShelf);
        EXPECT_EQ(filters[i].highShelf, expected.highShelf);
        EXPECT_EQ(filters[i].chainGain, 0.8);
        EXPECT_EQ(filters[i].chainDelay, 5.0);
    }
}

TEST(SpringTank, MeasuredDecayFollowsDecayAtOneKilohertz) {
    const double fs = 48000.0;
    struct Case {
        double decay, lowMult, highMult, drip, size;
    };
    const Case cases[] = {{1.8, 1.0, 0.6, 0.6, 0.5}, {5.0, 1.0, 1.0, 1.0, 1.0}, {0.8, 2.0, 0.6, 0.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "decay " << c.decay << ", drip " << c.drip << ", size " << c.size);
        Settings s;
        s.decay = c.decay;
        s.lowMult = c.lowMult;
        s.highMult = c.highMult;
        s.drip = c.drip;
        s.size = c.size;
        auto tank = makeTank(fs, s);
        // The render must outlast the fitted part of the decay. With 1.8 s it lasts 2.46 s, while
        // the fit ends at -25 dB, reached after about 0.75 s.
        const std::vector<double> ir = renderImpulse(*tank, static_cast<int>((1.2 * c.decay + 0.3) * fs));
        const double measured = measuredT60(ir, 1000.0, fs);
        // Within the octave the group delay and the shelves' skirts spread the lines' T60 by up to 5 % around
        // Decay; the measured value is an average of that spread, so it lies inside it (3 % for the fit) and
        // within 5 % of Decay.
        double lo = 1e9, hi = 0.0;
        // Sweeps the octave around 1 kHz in steps of 7 Hz over the lines, keeping the shortest and
        // longest designed time.
        for (int i = 0; i < kSpringLines; ++i)
            for (double f = 707.0; f <= 1415.0; f += 7.0) {
                const LoopFilterSet<kSpringLines>& loops = tank->loopFilters();
                const double t = designedT60(loops.lines()[i], loops.loopLengths()[i], f, fs);
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
        EXPECT_GT(measured, 0.97 * lo);
        EXPECT_LT(measured, 1.03 * hi);
        EXPECT_NEAR(measured, c.decay, 0.05 * c.decay);
        // These two limits test the design alone: the lines may stray up to 6 % from the decay,
        // whatever the measurement says.
        EXPECT_GT(lo, 0.94 * c.decay);
        EXPECT_LT(hi, 1.06 * c.decay);
    }
}

TEST(SpringTank, MeasuredDecayInOtherOctavesLiesInsideTheDesignedSpread) {
    const double fs = 48000.0;
    struct Case {
        double decay, lowMult, highMult, drip, centre;
    };
    const Case cases[] = {{1.8, 1.0, 0.6, 0.6, 500.0}, {1.8, 1.0, 0.6, 0.6, 4000.0}, {3.0, 2.0, 0.4, 1.0, 500.0},
                          {3.0, 2.0, 0.4, 1.0, 4000.0}, {1.0, 0.5, 1.0, 0.0, 250.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "decay " << c.decay << ", drip " << c.drip << ", " << c.centre << " Hz");
        Settings s;
        s.decay = c.decay;
        s.lowMult = c.lowMult;
        s.highMult = c.highMult;
        s.drip = c.drip;
        auto tank = makeTank(fs, s);
        // A multiplier above 1 makes one end of the spectrum ring longer than the decay, so the
        // render is sized by the longest time. Decay 3 s with a low multiplier of 2 needs 1.2 * 6
        // + 0.3 = 7.5 s.
        const double longest = c.decay * std::max({c.lowMult, c.highMult, 1.0});
        const std::vector<double> ir = renderImpulse(*tank, static_cast<int>((1.2 * longest + 0.3) * fs));
        const double measured = measuredT60(ir, c.centre, fs);
        double lo = 1e9, hi = 0.0;
        // The octave is swept in steps of 1 %, about 70 points for a line, so low and high centres
        // are sampled equally finely.
        for (int i = 0; i < kSpringLines; ++i)
            for (double f = c.centre / std::sqrt(2.0); f <= c.centre * std::sqrt(2.0); f *= 1.01) {
                const LoopFilterSet<kSpringLines>& loops = tank->loopFilters();
                const double t = designedT60(loops.lines()[i], loops.loopLengths()[i], f, fs);
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
        // Across an octave near a shelf corner the lines' designed T60 spreads widely; the measured decay is an
        // average of that spread and must not leave it.
        EXPECT_GT(measured, 0.97 * lo);
        EXPECT_LT(measured, 1.03 * hi);
    }
}

// Arrival time of the first energy near f: complex demodulation, a four-pole low-pass, the first crossing of a
// quarter of the envelope's peak within the window.
double arrivalSeconds(const std::vector<double>& x, double f, double fs, int window) {
    const double k = onePoleCoefficient(60.0, fs);
    std::complex<double> s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    std::vector<double> env(static_cast<std::size_t>(window));
    for (int n = 0; n < window; ++n) {
        // The product moves the energy near f down to 0 Hz, where the four low-passes of 60 Hz
        // keep it and remove the rest. Their own delay is part of the result, so callers should
        // compare times and not rely on a single one.
        const std::complex<double> v = x[n] * std::polar(1.0, -2.0 * kPi * f * n / fs);
        s1 += (v - s1) * k;
        s2 += (s1 - s2) * k;
        s3 += (s2 - s3) * k;
        s4 += (s3 - s4) * k;
        env[n] = std::abs(s4);
    }
    const double peak = *std::max_element(env.begin(), env.end());
    // The threshold just selects the first hump. The inner loop then climbs to its top, and that
    // sample gives the returned time: a top at sample 480 is 0.01 s at 48 kHz. An all-zero window
    // returns 0, since 0 passes the test against a peak of 0.
    for (int n = 0; n < window; ++n)
        if (env[n] >= 0.25 * peak) {
            while (n + 1 < window && env[n + 1] > env[n]) ++n;
            return n / fs;
        }
    // Reached when no comparison holds, as with an envelope of NaN.
    return -1.0;
}

TEST(SpringTank, DripSpreadsArrivalTimesAcrossFrequency) {
    const double fs = 48000.0;
    const int window = static_cast<int>(0.1 * fs);
    struct Case {
        double low, high;
    };
    for (const Case& c : {Case{250.0, 3000.0}, Case{350.0, 2000.0}}) {
        SCOPED_TRACE(testing::Message() << c.low << " Hz against " << c.high << " Hz");
        double measured[2], designed[2];
        for (int k = 0; k < 2; ++k) {
            Settings s;
            // Drip 0 and 1 give allpass gains of 0.35 and 0.8. Towards 0 Hz, a chain of 20
            // allpasses of 6 samples delays by 120 * (1 + g) / (1 - g), about 249 samples against
            // 1080, and this gap is what the test looks for.
            s.drip = k;
            // The shortest decay makes later passes fade quickly, so the first arrival stands out.
            // At size 0.5 it doesn't shorten the lines either, as the cap of 1.062 lies above the
            // scale of 1.
            s.decay = 0.35;
            s.modDepth = 0.0;
            auto tank = makeTank(fs, s);
            const std::vector<double> ir = renderImpulse(*tank, window);
            measured[k] = arrivalSeconds(ir, c.low, fs, window) - arrivalSeconds(ir, c.high, fs, window);
            const LineLoopFilter& line = tank->loopFilters().lines()[0];
            designed[k] = (allpassChainGroupDelay(line, c.low, tank->loopFilters().loopLengths()[0], fs) -
                           allpassChainGroupDelay(line, c.high, tank->loopFilters().loopLengths()[0], fs)) / fs;
        }
        // Low frequencies arrive later, and more so with more drip.
        EXPECT_GT(measured[0], 0.0);
        EXPECT_GT(designed[1], 2.0 * designed[0]);
        // The analysis adds its own frequency-dependent offset, the same for both settings; what is left of the
        // change is the chains' designed change within 30 % (the envelope peak mixes neighbouring lines).
        const double change = measured[1] - measured[0], designedChange = designed[1] - designed[0];
        // Subtracting the two settings cancels what they share, including the delay of the
        // analysis filters.
        EXPECT_NEAR(change, designedChange, 0.3 * designedChange);
    }
}

// The range must lie inside x and count must not be 0, as neither is checked.
double rms(const std::vector<double>& x, std::size_t from, std::size_t count) {
    double e = 0.0;
    for (std::size_t n = from; n < from + count; ++n) e += x[n] * x[n];
    return std::sqrt(e / count);
}

TEST(SpringTank, FreezeHoldsTheTailAndShutsTheInput) {
    const double fs = 48000.0;
    const int second = static_cast<int>(fs);
    Settings s;
    s.decay = 1.0;
    // Both tanks hear the same burst and freeze at the same sample. Later one gets silence and the
    // other fresh noise, so a difference between their outputs means that input leaked in.
    auto frozen = makeTank(fs, s);
    auto fed = makeTank(fs, s);
    const std::vector<double> burst = pvbtest::monoNoise(second / 10, 5), later = pvbtest::monoNoise(5 * second, 9);
    std::vector<double> held, heldFed;
    for (int n = 0; n < 5 * second; ++n) {
        if (n == second / 10)
            for (SpringTank* t : {frozen.get(), fed.get()})
                pvbtest::changeControls(*t, [](SlotControls& c) { c.freeze = true; });
        const double x = n < second / 10 ? burst[n] : 0.0;
        // Once the input gain has ramped to 0 (20 ms), nothing that arrives may enter.
        const double y = n > second / 10 + second / 40 ? later[n] : 0.0;
        double l, r, lf, rf;
        frozen->tick(x, x, l, r);
        fed->tick(x + y, x - y, lf, rf);
        held.push_back(l);
        heldFed.push_back(lf);
    }
    EXPECT_EQ(held, heldFed);
    // The ramps have to land on exactly 0 and 1. A remainder, however small, would let input in or
    // keep draining the tail.
    EXPECT_EQ(frozen->inputGain(), 0.0);
    EXPECT_EQ(frozen->frozenAmount(), 1.0);
    // Lossless once the loss filters are faded out: the level holds for seconds where Decay 1 s would lose 240 dB.
    const double first = rms(held, second / 2, second / 2);
    EXPECT_GT(first, 1e-3);
    // Compares eight half-second windows with the one from 0.5 to 1 s. The last ends at sample
    // 240000, the end of the render.
    for (int k = 1; k < 9; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(20.0 * std::log10(rms(held, second / 2 + k * second / 2, second / 2) / first), 0.0, 1.0);
    }

    pvbtest::changeControls(*frozen, [](SlotControls& c) { c.freeze = false; });
    std::vector<double> released;
    for (int n = 0; n < second; ++n) {
        double l, r;
        frozen->tick(0.0, 0.0, l, r);
        released.push_back(l);
    }
    // Once released, a decay of 1 s loses about 30 dB in the first half second, a factor of 0.03,
    // so the second half must lie below 0.05 of the held level.
    EXPECT_LT(rms(released, second / 2, second / 2), 0.05 * first);
}

// Freeze is set before prepare, so the input gain must start at 0 with no ramp down. A ramp would
// let the first milliseconds of the noise into the loop.
TEST(SpringTank, ResetWhileFrozenStartsFrozen) {
    Settings s;
    s.freeze = true;
    auto tank = makeTank(48000.0, s);
    EXPECT_EQ(tank->inputGain(), 0.0);
    EXPECT_EQ(tank->frozenAmount(), 1.0);
    const std::vector<double> x = pvbtest::monoNoise(4800, 2);
    for (double v : x) {
        double l, r;
        tank->tick(v, -v, l, r);
        ASSERT_EQ(l, 0.0);
        ASSERT_EQ(r, 0.0);
    }
    EXPECT_EQ(tank->takeEnergy(), 0.0);
}

TEST(SpringTank, ModulationDepthZeroKeepsTheBareHadamardMix) {
    struct Case {
        double depth;
        bool rateMatters;
    };
    // The two renders of a case differ just in modulation rate. At depth 0 the rotation is the
    // identity, so rate must leave no trace in the bits; at depth 0.5 it must change them.
    for (const Case& c : {Case{0.0, false}, Case{0.5, true}}) {
        SCOPED_TRACE(c.depth);
        std::vector<double> out[2];
        for (int k = 0; k < 2; ++k) {
            Settings s;
            s.modDepth = c.depth;
            s.modRate = k == 0 ? 0.05 : 2.0;
            auto tank = makeTank(48000.0, s);
            out[k] = renderImpulse(*tank, 24000);
            if (c.depth == 0.0)
                for (int p = 0; p < 4; ++p) {
                    EXPECT_EQ(tank->rotation().cosine[p], 1.0);
                    EXPECT_EQ(tank->rotation().sine[p], 0.0);
                }
        }
        EXPECT_EQ(out[0] != out[1], c.rateMatters);
    }
}

TEST(SpringTank, SizeChangeGlidesTheDelaysAfterAnImmediateFirstPlacement) {
    const double fs = 48000.0;
    auto tank = makeTank(fs, Settings{});
    double l, r;
    tank->tick(1.0, 1.0, l, r);
    for (int i = 0; i < kSpringLines; ++i) {
        EXPECT_EQ(tank->lineDelays().delays()[i], tank->lineDelays().targets()[i]);
        EXPECT_FALSE(tank->lineDelays().fractional(i));
    }
    // Together with the first tick this makes 32 samples, so each later block of 32 spans one
    // whole control interval and the delays can be compared once per update.
    for (int n = 1; n < 32; ++n) tank->tick(0.0, 0.0, l, r);
    const std::array<int32_t, kSpringLines> before = tank->lineDelays().targets();
    pvbtest::changeControls(*tank, [](SlotControls& c) { c.size = 1.0; });
    bool glided = false;
    // The loop allows far more updates than the glide needs. The longest line grows by roughly 700
    // samples, which takes about 275 steps of 2.56.
    for (int update = 0; update < 2000; ++update) {
        const std::array<double, kSpringLines> previous = tank->lineDelays().delays();
        for (int n = 0; n < 32; ++n) tank->tick(0.0, 0.0, l, r);
        for (int i = 0; i < kSpringLines; ++i) {
            const double step = tank->lineDelays().delays()[i] - previous[i];
            // A step of 2.56 samples over 32 is 0.08 per sample, which limits the pitch shift
            // during the glide to 8 %.
            ASSERT_LE(std::fabs(step), 2.56 + 1e-12) << "line " << i << ", update " << update;
            ASSERT_GE(step, 0.0);
            // Each glide has to begin where the last one ended; otherwise the read position would
            // jump and click.
            ASSERT_EQ(tank->lineDelays().starts()[i], previous[i]);
            glided = glided || tank->lineDelays().fractional(i);
        }
    }
    EXPECT_TRUE(glided);
    for (int i = 0; i < kSpringLines; ++i) {
        EXPECT_GT(tank->lineDelays().targets()[i], before[i]);
        EXPECT_EQ(tank->lineDelays().delays()[i], tank->lineDelays().targets()[i]) << "settled on line " << i;
    }
}

TEST(SpringTank, ExtremeSettingsAtEveryRateStayFiniteAllocationFreeAndDeterministic) {
    Settings low;
    low.decay = 0.1;
    low.lowMult = 0.25;
    low.highMult = 0.1;
    low.lowFreq = 50.0;
    low.highFreq = 1000.0;
    low.size = 0.0;
    low.diffusion = 0.0;
    low.modDepth = 0.0;
    low.modRate = 0.05;
    low.drip = 0.0;
    Settings high;
    high.decay = 20.0;
    high.lowMult = 4.0;
    high.highMult = 1.5;
    high.lowFreq = 1000.0;
    high.highFreq = 16000.0;
    high.size = 1.0;
    high.diffusion = 1.0;
    high.modDepth = 1.0;
    high.modRate = 2.0;
    high.drip = 1.0;
    for (double fs : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        for (const Settings& s : {low, high}) {
            SCOPED_TRACE(testing::Message() << fs << " Hz, decay " << s.decay);
            auto a = makeTank(fs, s);
            auto b = makeTank(fs, s);
            const std::vector<double> x = pvbtest::monoNoise(static_cast<int>(fs / 2), 4);
            bool finite = true, same = true;
            double peak = 0.0;
            // The scope opens after the tanks and the noise exist, so allocations made while
            // building them don't count.
            pvbtest::AllocScope scope;
            for (int pass = 0; pass < 2; ++pass)
                for (double v : x) {
                    double l, r, lb, rb;
                    a->tick(v, 0.5 * v, l, r);
                    b->tick(v, 0.5 * v, lb, rb);
                    finite = finite && std::isfinite(l) && std::isfinite(r);
                    same = same && l == lb && r == rb;
                    peak = std::max(peak, std::fabs(l));
                }
            EXPECT_TRUE(scope.counts().clean());
            EXPECT_TRUE(finite);
            EXPECT_TRUE(same);
            EXPECT_GT(peak, 0.0);
            EXPECT_LT(peak, 100.0);
            // Taking the energy also clears it, so a second call with no tick between must return
            // 0.
            EXPECT_GT(a->takeEnergy(), 0.0);
            EXPECT_EQ(a->takeEnergy(), 0.0);

            // A reset tank repeats itself exactly.
            a->reset();
            b->reset();
            std::vector<double> first, second;
            for (int pass = 0; pass < 2; ++pass) {
                // Reads 4000 samples of x, which is exactly what half a second holds at 8 kHz. A
                // lower rate in the list or a shorter noise would read past its end.
                for (int n = 0; n < 4000; ++n) {
                    double l, r;
                    a->tick(x[n], 0.0, l, r);
                    (pass == 0 ? first : second).push_back(l + r);
                }
                a->reset();
            }
            EXPECT_EQ(first, second);
        }
    }
}


// A render through a size glide (interpolated reads), a drip change, fast modulation and a freeze and back, as a
// hash of every output bit and energy reading. Controls change only where the engine changes them, at control
// updates; runs are clipped there.
struct SpringRender {
    pvbtest::BitHash hash;
    // Left and right alternate, so index 2n is the left output of sample n and 2n + 1 the right.
    // The hash tells that two renders differ, and this tells where.
    std::vector<double> out;
    bool clean = true;
};

SpringRender renderSpring(double fs, const std::vector<int32_t>& pattern, bool wide) {
    Settings s;
    s.modDepth = 1.0;
    s.modRate = 3.0;
    auto t = makeTank(fs, s);
    t->setWideVectors(wide);
    const int total = static_cast<int>(fs * 0.75);
    const std::vector<double> x = pvbtest::monoNoise(total, 21);
    SpringRender r;
    std::vector<double> l(2048), rr(2048);
    size_t next = 0;
    for (int i = 0; i < total;) {
        // The render is divided into phases of 2048 samples. Size changes at sample 6144, drip at
        // 10240, and the freeze lasts from 14336 to 20480, provided the render is that long.
        const int phase = i / 2048;
        s.size = phase >= 3 ? 0.9 : 0.5;
        s.drip = phase >= 5 ? 0.2 : 0.6;
        s.freeze = phase >= 7 && phase < 10;
        apply(*t, s);
        // Clipping at the phase border makes the controls change at the same samples for every
        // pattern: a run of 4096 becomes at most 2048, and at i = 2040 a run of 32 becomes 8. It
        // also keeps a run within the 2048 samples of l and rr.
        const int32_t want = std::min({pattern[next++ % pattern.size()], 2048 - i % 2048, total - i});
        std::vector<double> a(want), b(want);
        for (int32_t j = 0; j < want; ++j) {
            // Input stops after a third of the render, so the rest is the tail alone.
            const double v = i + j < total / 3 ? x[i + j] : 0.0;
            a[j] = v;
            b[j] = -0.5 * v;
        }
        {
            // The scope holds just the process call, because the vectors around it allocate.
            pvbtest::AllocScope scope;
            t->process(a.data(), b.data(), want, l.data(), rr.data());
            r.clean = r.clean && scope.counts().clean();
        }
        for (int32_t j = 0; j < want; ++j) {
            r.hash.add(l[j]);
            r.hash.add(rr[j]);
            r.out.push_back(l[j]);
            r.out.push_back(rr[j]);
        }
        i += want;
        // Reading the energy clears it, so it is read at fixed samples. Reading it after each run
        // would make the hash depend on the pattern.
        if (i % 2048 == 0) r.hash.add(t->takeEnergy());
    }
    return r;
}

// Runs of any length, on either vector path, give the bits of one sample at a time, and those are the bits the
// tank has always given at this build's maths library.
TEST(SpringTank, RunsOfAnyLengthGiveTheBitsOfSingleSamples) {
    struct Case {
        const char* name;
        std::vector<int32_t> pattern;
        bool wide;
    };
    // The patterns contain runs below, at and above 32 samples, the interval between control
    // updates, so process must split long runs and resume in the middle of an interval.
    const Case cases[] = {
        {"single samples, narrow", {1}, false}, {"runs of 32, narrow", {32}, false},
        {"mixed runs, narrow", {7, 13, 32, 1, 29, 3, 200}, false}, {"single samples, wide", {1}, true},
        {"runs of 32, wide", {32}, true},      {"mixed runs, wide", {5, 32, 17, 2, 31, 4096}, true},
    };
    struct Rate {
        double fs;
        uint64_t hash;
    };
    // At 8 kHz the dispersion allpasses are one sample long.
    const Rate rates[] = {
        {48000.0, 0x713e2c59a723e640ull}, {44100.0, 0x6d28e00a05d813eeull}, {8000.0, 0xc85b6bed37d70b28ull}};
    for (const Rate& rate : rates) {
        // One sample at a time on the narrow path serves as the reference for the other patterns.
        const SpringRender reference = renderSpring(rate.fs, {1}, false);
#if defined(__GLIBC__) && defined(__x86_64__)
        // Maths functions may round differently in other libraries, so the stored hashes are
        // checked just for this platform. The comparisons with the reference below run everywhere.
        EXPECT_EQ(reference.hash.value, rate.hash) << rate.fs << " Hz";
#endif
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << rate.fs << " Hz, " << c.name);
            const SpringRender got = renderSpring(rate.fs, c.pattern, c.wide);
            EXPECT_TRUE(got.clean) << "a run allocated, freed or locked";
            EXPECT_EQ(got.hash.value, reference.hash.value);
            ASSERT_EQ(got.out.size(), reference.out.size());
            // Comparing bit patterns tells 0.0 from -0.0 and lets equal NaNs match, which a
            // comparison of doubles wouldn't do.
            for (size_t i = 0; i < got.out.size(); ++i)
                ASSERT_EQ(std::bit_cast<uint64_t>(got.out[i]), std::bit_cast<uint64_t>(reference.out[i])) << i;
        }
    }
}

}
