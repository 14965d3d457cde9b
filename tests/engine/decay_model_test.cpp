/*
 * Checks a model that predicts reverb decay from settings, working up from its parts to the
 * finished prediction. The measuring helper is first tried on noise of known decay, then the gain,
 * gate and biquad formulas are compared with worked values. After that come the line bank solver,
 * the frequency sweep and the tail length derived from them. The final test renders impulses
 * through the real engine and measures them in octave bands, which ties the model to the sound and
 * depends on the helper being right.
 */
#include "engine/decay_model.h"
#include "engine/filters.h"
#include "engine/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "decay_measure.h"
#include "engine/reverb_engine.h"
#include "engine_render.h"
#include "support/alloc_counter.h"

namespace {

using VbDsp::BiquadCoefficients;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both channels go into one energy sum, so the result is a single decay time for the stereo
// signal.
double bandT60(const std::vector<float>& l, const std::vector<float>& r, double fc, double fs) {
    return pvbtest::decayTime({pvbtest::octaveBand(l, fc, fs), pvbtest::octaveBand(r, fc, fs)}, fs);
}

TEST(DecayMeasurement, FindsTheDecayOfAnExponentialNoiseTail) {
    const double fs = 48000;
    for (double t60 : {0.4, 1.3, 3.0}) {
        VbDsp::XorShift32 rng;
        rng.seed(11);
        // One and a half decay times reach -90 dB, far below the -35 dB where the fit ends, so the
        // cut end of the signal hardly bends the line.
        const std::size_t n = static_cast<std::size_t>(fs * t60 * 1.5);
        std::vector<float> l(n), r(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double g = VbDsp::decayGainAt(i / fs, t60);
            l[i] = static_cast<float>(rng.nextBipolar() * g);
            r[i] = static_cast<float>(rng.nextBipolar() * g);
        }
        for (double fc : {500.0, 1000.0, 4000.0}) {
            SCOPED_TRACE(testing::Message() << t60 << " s at " << fc << " Hz");
            // The energy of a short noise tail in one octave fluctuates by a few per cent.
            EXPECT_NEAR(bandT60(l, r, fc, fs) / t60, 1.0, 0.08);
        }
    }
}

// The gain is 10^(-3 t / T60). Half of a 2 s decay gives 10^-1.5, the square root of 0.001, and a
// T60 of -5 is raised to 10 ms, so 20 ms gives 10^-6.
TEST(DecayCurves, DecayGainLosesSixtyDecibelsInT60) {
    struct Case {
        double t, t60, gain;
    };
    const Case cases[] = {
        {2.0, 2.0, 0.001}, {1.0, 2.0, std::sqrt(0.001)}, {0.0, 3.0, 1.0},
        {0.01, 0.0, 0.001},  // a T60 below 10 ms counts as 10 ms
        {0.02, -5.0, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " s, T60 " << c.t60);
        EXPECT_NEAR(VbDsp::decayGainAt(c.t, c.t60), c.gain, 1e-12);
    }
}

// The level moves in a straight line in dB from 0 at the start to shapeDb at the gate's end: 60 of
// 100 ms at 12 dB gives 7.2 dB. The fade takes the last 24 of 300 ms, 8 of 100 and 4 of 10. At 98
// of 100 ms the fade is 6/8 done and multiplies the 11.76 dB reached by then. Times before zero,
// NaN and an empty gate give 0.
TEST(DecayCurves, GateEnvelopeRampsInDecibelsAndClosesWithRaisedCosine) {
    struct Case {
        double t, gateMs, shapeDb, value;
    };
    const Case cases[] = {
        {-1.0, 300, 0, 0.0},   {kNaN, 300, 0, 0.0},    {0.0, 300, 0, 1.0},
        {275.9, 300, 0, 1.0},  // the fade is the last 24 ms
        {288.0, 300, 0, 0.5},  {300.0, 300, 0, 0.0},   {300.5, 300, 0, 0.0},
        {150.0, 300, -12, std::pow(10.0, -6.0 / 20.0)}, {60.0, 100, 12, std::pow(10.0, 7.2 / 20.0)},
        {98.0, 100, 12, std::pow(10.0, 11.76 / 20.0) * (0.5 + 0.5 * std::cos(M_PI * 6.0 / 8.0))},
        {5.9, 10, 0, 1.0},     // short gates fade over 4 ms
        {8.0, 10, 0, 0.5},     {0.0, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " ms of " << c.gateMs << " ms, " << c.shapeDb << " dB");
        EXPECT_NEAR(VbDsp::gateEnvelopeAt(c.t, c.gateMs, c.shapeDb), c.value, 1e-12);
    }
}

TEST(DecayCurves, BiquadMagnitudeAtFrequency) {
    const BiquadCoefficients lowPass = VbDsp::designLowPass(1000.0, VbDsp::kButterworthQ, 48000.0);
    const BiquadCoefficients shelf = VbDsp::designHighShelf(4000.0, -6.0, 48000.0, VbDsp::kButterworthQ);
    struct Case {
        const char* name;
        BiquadCoefficients c;
        double f, magnitude, db;
    };
    // Coefficients are listed as b0, b1, b2, a1, a2, and an empty list is a filter that passes its
    // input unchanged. The huge and tiny gains would leave the range of double if squared
    // directly.
    const Case cases[] = {
        {"identity", {}, 1234.0, 1.0, 0.0},
        {"two-sample delay", {0, 0, 1, 0, 0}, 5000.0, 1.0, 0.0},
        {"low-pass at DC", lowPass, 0.0, 1.0, 0.0},
        {"low-pass at its corner", lowPass, 1000.0, std::sqrt(0.5), -3.010299956639812},
        {"high shelf far above", shelf, 20000.0, 0.5011872336272722, -6.0},
        {"huge gain without overflow", {1e300, 0, 0, 0, 0}, 100.0, 1e300, 6000.0},
        {"tiny gain without underflow", {1e-300, 0, 0, 0, 0}, 100.0, 1e-300, -6000.0},
        {"silence floors at 1e-300", {0, 0, 0, 0, 0}, 100.0, 0.0, -6000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double m = VbDsp::biquadMagnitude(c.c, c.f, 48000.0);
        // The comparison is relative, so one tolerance serves 1e300 as well as 1e-300. For an
        // expected magnitude of zero the divisor is 1 and the value itself must be near 0.
        EXPECT_NEAR(m / (c.magnitude == 0.0 ? 1.0 : c.magnitude), c.magnitude == 0.0 ? 0.0 : 1.0, 2e-3);
        EXPECT_NEAR(VbDsp::biquadMagnitudeDb(c.c, c.f, 48000.0), c.db, 0.02);
    }
}

// The pole case has the denominator 1 - 2 + 1 = 0 at 0 Hz, and the result must be NaN there, not
// infinity.
TEST(DecayCurves, BiquadMagnitudeIsNaNForNonFiniteInput) {
    struct Case {
        const char* name;
        BiquadCoefficients c;
        double f;
    };
    const Case cases[] = {
        {"NaN coefficient", {1, kNaN, 0, 0, 0}, 100.0},
        {"infinite coefficient", {1, 0, 0, std::numeric_limits<double>::infinity(), 0}, 100.0},
        {"pole on the unit circle", {1, 0, 0, -2, 1}, 0.0},
        {"NaN frequency", {}, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(std::isnan(VbDsp::biquadMagnitude(c.c, c.f, 48000.0)));
        EXPECT_TRUE(std::isnan(VbDsp::biquadMagnitudeDb(c.c, c.f, 48000.0)));
    }
}

}

namespace {

using VbDsp::LineLoopFilter;
using VbDsp::LoopBands;

// Leaves the other settings at their defaults, on which several expected values in these tests
// depend, such as the 18 ms predelay.
VbSettings withAlgorithm(int32_t a) {
    VbSettings s;
    s.algorithm = a;
    return s;
}

TEST(DecayModel, GatedAndConvolutionTails) {
    struct Case {
        const char* name;
        VbSettings settings;
        double impulseSeconds, tail;
    };
    VbSettings gated = withAlgorithm(VbDsp::kAlgorithmGated);
    VbSettings synced = gated;
    synced.predelaySync = true;
    synced.predelayNote = 11;  // a quarter note, counted at 120 BPM
    VbSettings longGate = gated;
    longGate.gateTimeMs = 1000.0;
    longGate.predelayMs = 0.0;
    VbSettings conv = withAlgorithm(VbDsp::kAlgorithmConvolution);
    conv.predelayMs = 0.0;
    VbSettings convDelayed = conv;
    convDelayed.predelayMs = 250.0;
    // A gated tail is predelay plus gate time plus 0.1 s: 0.018 + 0.3 + 0.1 = 0.418, and 0.5 + 0.3
    // + 0.1 = 0.9 for the synced note. The 5 s impulse given to the long gate must have no
    // influence. A convolution tail is predelay plus impulse length plus 0.05 s, and 70 s is
    // capped at 60.
    const Case cases[] = {
        {"gated 300 ms after 18 ms", gated, 0.0, 0.418},
        {"gated after a synced quarter", synced, 0.0, 0.9},
        {"gated 1000 ms", longGate, 5.0, 1.1},
        {"convolution 2.5 s", conv, 2.5, 2.55},
        {"convolution 2.5 s after 250 ms", convDelayed, 2.5, 2.8},
        {"convolution 70 s", conv, 70.0, 60.0},
        {"convolution without impulse", conv, 0.0, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(VbDsp::tailSeconds(c.settings, 48000.0, c.impulseSeconds), c.tail, 1e-12);
    }
    const VbDsp::DecayModel g = VbDsp::buildDecayModel(gated, 48000.0);
    EXPECT_EQ(g.lineCount, 0);
    // A gated model has no lines and reports its gate time of 300 ms at these frequencies.
    for (double f : {20.0, 1000.0, 15000.0}) EXPECT_DOUBLE_EQ(g.t60At(f), 0.3);
    const VbDsp::DecayModel c = VbDsp::buildDecayModel(conv, 48000.0);
    EXPECT_EQ(c.lineCount, 0);
    EXPECT_EQ(c.t60At(1000.0), 0.0);
}

TEST(DecayModel, LineCountsPerAlgorithm) {
    const int expected[VbDsp::kAlgorithmCount] = {16, 16, 16, 16, 8, 16, 0, 0};
    for (int32_t a = 0; a < VbDsp::kAlgorithmCount; ++a) {
        SCOPED_TRACE(VbDsp::kAlgorithmNames[a]);
        const VbDsp::DecayModel m = VbDsp::buildDecayModel(withAlgorithm(a), 48000.0);
        EXPECT_EQ(m.lineCount, expected[a]);
        // Slots past lineCount must hold default values, so nothing from a larger design is left
        // in them.
        for (int i = m.lineCount; i < VbDsp::kFdnLines; ++i) {
            EXPECT_EQ(m.baseDelay[i], 0.0);
            EXPECT_EQ(m.lines[i].lowShelf, VbDsp::BiquadCoefficients{});
            EXPECT_EQ(m.lines[i].allpassCount, 0);
        }
        if (m.lineCount > 0) {
            // A wide range, meant to catch a wrong unit or a missing loss and not to fix the
            // default decay.
            EXPECT_GT(m.t60At(1000.0), 0.5);
            EXPECT_LT(m.t60At(1000.0), 5.0);
        }
    }
}

TEST(DecayModel, FdnLinesAreTheTanksDesign) {
    // Hall at 48 kHz, Size 50 %, Decay 1.8 s: the tank's designed line and allpass lengths.
    const int32_t lines[16] = {1471, 1579, 1667, 1931, 2011, 2239, 2503, 2633,
                               2819, 3251, 3169, 3613, 4079, 4297, 4999, 5179};
    const int32_t allpasses[16] = {25, 46, 84, 39, 71, 32, 60, 27, 55, 87, 38, 79, 35, 66, 30, 56};
    VbSettings s = withAlgorithm(VbDsp::kAlgorithmHall);
    s.diffusion = 0.6;
    const VbDsp::DecayModel m = VbDsp::buildDecayModel(s, 48000.0);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.baseDelay[i], lines[i] + allpasses[i]);
        EXPECT_EQ(m.lines[i].allpassCount, 1);
        EXPECT_EQ(m.lines[i].allpassDelay[0], allpasses[i]);
        // With diffusion 0.6 the gain is 0.31 in size, positive on even lines and negative on odd
        // ones.
        EXPECT_NEAR(m.lines[i].allpassGain[0], (i % 2 ? -1 : 1) * (0.25 + 0.1 * 0.6), 1e-15);
    }
}

TEST(DecayModel, LineBankSolvesTheMixedDecayRate) {
    const double fs = 48000.0;
    // 2400 samples at 48 kHz are 50 ms per pass, and both band multipliers are 1, so the loss is
    // the same at all frequencies.
    const LineLoopFilter flat2s = VbDsp::designLineLoopFilter(2400.0, LoopBands{2.0, 1.0, 300.0, 1.0, 4500.0}, fs);
    // Sets b0 alone and leaves the rest of the filter at its pass-through default, which gives a
    // flat gain.
    auto withGain = [](double db) {
        LineLoopFilter f;
        f.lowShelf.b0 = std::pow(10.0, db / 20.0);
        return f;
    };
    // Equal delays: the mean of the power gains per pass sets the rate, r = -ln(mean g^2) / tau.
    const double mixed = 13.815510557964274 * 0.05 / -std::log((std::pow(10.0, -0.3) + std::pow(10.0, -0.9)) / 2);
    // Delays 50 and 100 ms, 0 and -6 dB: x + x^2 g = 2 with x = exp(0.05 r) and g the -6 dB power gain.
    const double g6 = std::pow(10.0, -0.6);
    // The positive root of the quadratic is x = 1.463, which gives about 1.82 s. The lossless line
    // still decays because the lines exchange energy.
    const double shared = 13.815510557964274 * 0.05 / std::log((-1.0 + std::sqrt(1.0 + 8.0 * g6)) / (2.0 * g6));
    struct Case {
        const char* name;
        std::vector<LineLoopFilter> lines;
        std::vector<double> delays;
        double t60;
    };
    const Case cases[] = {
        {"one line, 60 dB in 2 s", {flat2s}, {2400.0}, 2.0},
        {"sixteen equal lines", std::vector<LineLoopFilter>(16, flat2s), std::vector<double>(16, 2400.0), 2.0},
        {"-3 and -9 dB per pass", {withGain(-3.0), withGain(-9.0)}, {2400.0, 2400.0}, mixed},
        {"a lossless line shares the loss of the other", {withGain(0.0), withGain(-6.0)}, {2400.0, 4800.0}, shared},
        {"no loss at all", std::vector<LineLoopFilter>(4), std::vector<double>(4, 1000.0), 1e9},
        {"no lines", {}, {}, 1e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double t = VbDsp::lineBankT60At(1000.0, c.lines.data(), c.delays.data(),
                                              static_cast<int32_t>(c.lines.size()), fs);
        // Compared as a ratio, because the expected times run from below a second to 1e9.
        EXPECT_NEAR(t / c.t60, 1.0, 1e-9);
    }
}

TEST(DecayModel, SweepCoversTwentyHertzToTheLimit) {
    for (double fs : {8000.0, 44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(fs);
        // One line without allpasses under a rising high shelf: T60 grows with frequency, so the sweep's
        // maximum is its last point.
        VbDsp::DecayModel m;
        m.sampleRate = fs;
        m.lineCount = 1;
        m.baseDelay[0] = 2400.0;
        m.lines[0] = VbDsp::designLineLoopFilter(2400.0, LoopBands{1.0, 1.0, 300.0, 3.0, 1000.0}, fs);
        // At 8 kHz the limit is 3920 Hz; from 44.1 kHz up it is 20 kHz.
        const double limit = std::min(0.49 * fs, 20000.0);
        double last = 20.0;
        int points = 1;
        // Multiplies step by step like the sweep being tested, so that last matches its final
        // frequency down to rounding. For a 20 kHz limit, 60 steps from 20 Hz reach about 19980
        // Hz.
        while (last * 1.122 <= limit) {
            last *= 1.122;
            ++points;
        }
        if (fs == 44100.0 || fs == 48000.0) {
            EXPECT_EQ(points, 61);
        }
        EXPECT_DOUBLE_EQ(VbDsp::maxT60(m), m.t60At(last));
        // T60 is still rising above the limit, so a sweep that ran on past it would return more.
        EXPECT_LT(VbDsp::maxT60(m), m.t60At(limit * 1.05));
    }
    VbDsp::DecayModel none;
    // 0.49 x 40 is 19.6 Hz, below the sweep's start, so no point is evaluated and the result is 0
    // despite 16 lines.
    none.sampleRate = 40.0;
    none.lineCount = 16;
    EXPECT_EQ(VbDsp::maxT60(none), 0.0);
}

TEST(DecayModel, TailAddsReflectionSpanPredelayAndShimmerMultiplier) {
    const double fs = 48000.0;
    // The late part is taken from the model itself, so the cases below test just what is added to
    // it.
    auto lateTwice = [&](const VbSettings& s) { return 2.0 * VbDsp::maxT60(VbDsp::buildDecayModel(s, fs)); };
    struct Case {
        const char* name;
        int32_t algorithm;
        double size;
        bool roomDesigner;
        double roomWidth;
        double span;
    };
    // The span scales with 0.5 + size after size is clamped to 0..1, so a size of 1.7 gives 1.5.
    // With the room designer it is three times the largest dimension over 343 m/s: 40 m gives 0.35
    // s, and 90 m would give 0.787 but is capped at 0.75. Plate gains a span once the designer is
    // on, while Spring stays at 0.
    const Case cases[] = {
        {"Room", VbDsp::kAlgorithmRoom, 0.5, false, 9.0, 0.0552},
        {"Hall, Size 0", VbDsp::kAlgorithmHall, 0.0, false, 9.0, 0.5 * 0.10925},
        {"Chamber, Size clamped to 1", VbDsp::kAlgorithmChamber, 1.7, false, 9.0, 1.5 * 0.0414},
        {"Plate", VbDsp::kAlgorithmPlate, 0.5, false, 9.0, 0.0},
        {"Spring", VbDsp::kAlgorithmSpring, 0.5, false, 9.0, 0.0},
        {"Room Designer, 12 m deep", VbDsp::kAlgorithmHall, 0.5, true, 9.0, 12.0 * 3.0 / 343.0},
        {"Room Designer, 40 m wide", VbDsp::kAlgorithmPlate, 0.5, true, 40.0, 40.0 * 3.0 / 343.0},
        {"Room Designer, capped", VbDsp::kAlgorithmRoom, 0.5, true, 90.0, 0.75},
        {"Room Designer with Spring", VbDsp::kAlgorithmSpring, 0.5, true, 90.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VbSettings s = withAlgorithm(c.algorithm);
        s.size = c.size;
        s.roomDesigner = c.roomDesigner;
        s.roomWidth = c.roomWidth;
        EXPECT_NEAR(VbDsp::tailSeconds(s, fs, 0.0), lateTwice(s) + c.span + 0.018, 1e-9);
    }

    VbSettings shimmer = withAlgorithm(VbDsp::kAlgorithmShimmer);
    // Reflection span plus predelay, subtracted so that the multipliers can be compared alone.
    const double offset = 0.10925 + 0.018;
    const double at50 = VbDsp::tailSeconds(shimmer, fs, 0.0) - offset;
    shimmer.shimmer = 0.0;
    const double at0 = VbDsp::tailSeconds(shimmer, fs, 0.0) - offset;
    EXPECT_NEAR(at50, 3.0 * at0, 1e-9);  // the T60 maximum counts six times at 50 %, twice at 0 %
    EXPECT_NEAR(at0, lateTwice(shimmer), 1e-9);

    VbSettings endless = withAlgorithm(VbDsp::kAlgorithmHall);
    // However long the decay, the tail is capped at 60 s.
    endless.decay = 1e12;
    EXPECT_EQ(VbDsp::tailSeconds(endless, fs, 0.0), 60.0);
}

// The host may ask for the tail on any thread, the editor sweeps the model: neither may allocate or lock.
TEST(DecayModel, TailAndSweepAllocateNothing) {
    for (int32_t a = 0; a < VbDsp::kAlgorithmCount; ++a) {
        SCOPED_TRACE(VbDsp::kAlgorithmNames[a]);
        VbSettings s = withAlgorithm(a);
        // Turns the room designer on for one algorithm, so its reflection span is computed inside
        // the counted section as well.
        s.roomDesigner = a == VbDsp::kAlgorithmRoom;
        double sink = 0.0;
        pvbtest::AllocScope scope;
        sink += VbDsp::tailSeconds(s, 44100.0, 1.5);
        const VbDsp::DecayModel m = VbDsp::buildDecayModel(s, 96000.0);
        for (double f = 20.0; f < 20000.0; f *= 1.5) sink += m.t60At(f);
        // The counts are taken before the expectations, whose messages may allocate.
        const pvbtest::AllocCounts counts = scope.counts();
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.locks << " locks";
        EXPECT_TRUE(std::isfinite(sink));
    }
}

// The model is what the editor draws; it has to match what the engine actually renders. Agreement is within
// 3 % at 500 Hz and 1 kHz; the 4 kHz octave straddles the 4.5 kHz shelf, where the backward integral follows
// the slower half of the band, so strong High Mult settings measure up to 13 % long there.
TEST(DecayModel, AgreesWithTheRenderedDecay) {
    struct Case {
        int32_t algorithm;
        double decay, lowMult, highMult, size, diffusion;  // diffusion is Drip for Spring
    };
    const Case cases[] = {
        {VbDsp::kAlgorithmHall, 1.8, 1.0, 0.6, 0.5, 0.75},    {VbDsp::kAlgorithmHall, 3.5, 1.4, 0.5, 0.9, 0.4},
        {VbDsp::kAlgorithmRoom, 1.8, 1.0, 0.6, 0.5, 0.75},    {VbDsp::kAlgorithmRoom, 0.9, 1.2, 0.7, 0.2, 1.0},
        {VbDsp::kAlgorithmPlate, 1.8, 1.0, 0.6, 0.5, 0.75},   {VbDsp::kAlgorithmPlate, 2.6, 0.8, 0.45, 0.7, 0.2},
        {VbDsp::kAlgorithmChamber, 1.8, 1.0, 0.6, 0.5, 0.75}, {VbDsp::kAlgorithmChamber, 1.2, 1.5, 1.0, 0.3, 0.6},
        {VbDsp::kAlgorithmSpring, 1.8, 1.0, 0.6, 0.5, 0.6},   {VbDsp::kAlgorithmSpring, 3.0, 0.7, 0.5, 0.8, 0.3},
        {VbDsp::kAlgorithmSpring, 0.8, 1.3, 0.8, 0.2, 0.9},
    };
    const double fs = 48000.0;
    for (const Case& c : cases) {
        // The expected agreement holds for the settings pvbtest::openSettings returns with these
        // fields replaced.
        VbSettings s = pvbtest::openSettings(c.algorithm);
        s.decay = c.decay;
        s.lowMult = c.lowMult;
        s.highMult = c.highMult;
        s.size = c.size;
        s.diffusion = c.diffusion;
        // Both fields are set from one column, so a single table serves Spring and the other
        // algorithms.
        s.drip = c.diffusion;
        const VbDsp::DecayModel model = VbDsp::buildDecayModel(s, fs);
        // A new engine per case keeps the tail of the previous one out of the measurement.
        VbDsp::ReverbEngine e;
        e.setSettings(s);
        e.prepare(fs);
        // The fit ends at -35 dB, about 0.6 of a decay time. Rendering 1.6 times the longest T60
        // plus 0.3 s leaves ample room below that even when the render decays more slowly than
        // predicted.
        const double seconds = 1.6 * VbDsp::maxT60(model) + 0.3;
        const pvbtest::Stereo out = pvbtest::render(e, pvbtest::impulse(static_cast<std::size_t>(seconds * fs)));
        for (double fc : {500.0, 1000.0, 4000.0}) {
            SCOPED_TRACE(testing::Message() << VbDsp::kAlgorithmNames[c.algorithm] << " decay " << c.decay << " at "
                                            << fc << " Hz");
            const double predicted = model.t60At(fc), measured = bandT60(out.left, out.right, fc, fs);
            EXPECT_NEAR(measured / predicted, 1.0, 0.15) << "model " << predicted << " s, rendered " << measured;
        }
    }
}

}
