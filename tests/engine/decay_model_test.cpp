#include "engine/decay_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using VbDsp::BiquadCoefficients;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One octave around fc: fourth-order Butterworth high-pass at fc/sqrt(2) and low-pass at fc*sqrt(2).
std::vector<double> octaveBand(const std::vector<double>& x, double fc, double fs) {
    VbDsp::Biquad stages[4];
    const double q[2] = {0.5411961001461971, 1.3065629648763766};
    for (int i = 0; i < 2; ++i) {
        stages[i].setCoefficients(VbDsp::designHighPass(fc / std::sqrt(2.0), q[i], fs));
        stages[2 + i].setCoefficients(VbDsp::designLowPass(fc * std::sqrt(2.0), q[i], fs));
    }
    std::vector<double> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        double v = x[n];
        for (auto& b : stages) v = b.tick(v);
        y[n] = v;
    }
    return y;
}

// T60 of a stereo impulse response in one octave band: backward-integrated energy, least-squares line
// through the part between -5 dB and -35 dB, extrapolated to 60 dB.
double measureT60(const std::vector<double>& left, const std::vector<double>& right, double fc, double fs) {
    const auto bl = octaveBand(left, fc, fs), br = octaveBand(right, fc, fs);
    std::vector<double> edc(bl.size() + 1, 0.0);
    for (std::size_t n = bl.size(); n-- > 0;) edc[n] = edc[n + 1] + bl[n] * bl[n] + br[n] * br[n];
    const double total = edc[0];
    if (!(total > 0.0)) return 0.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (std::size_t n = 0; n < bl.size(); ++n) {
        const double db = 10.0 * std::log10(std::max(edc[n] / total, 1e-300));
        if (db > -5.0) continue;
        if (db < -35.0) break;
        const double t = n / fs;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    if (count < 2) return 0.0;
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

TEST(DecayMeasurement, FindsTheDecayOfAnExponentialNoiseTail) {
    const double fs = 48000;
    for (double t60 : {0.4, 1.3, 3.0}) {
        VbDsp::XorShift32 rng;
        rng.seed(11);
        const std::size_t n = static_cast<std::size_t>(fs * t60 * 1.5);
        std::vector<double> l(n), r(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double g = VbDsp::decayGainAt(i / fs, t60);
            l[i] = rng.nextBipolar() * g;
            r[i] = rng.nextBipolar() * g;
        }
        for (double fc : {500.0, 1000.0, 4000.0}) {
            SCOPED_TRACE(testing::Message() << t60 << " s at " << fc << " Hz");
            // The energy of a short noise tail in one octave fluctuates by a few per cent.
            EXPECT_NEAR(measureT60(l, r, fc, fs) / t60, 1.0, 0.08);
        }
    }
}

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
        EXPECT_NEAR(m / (c.magnitude == 0.0 ? 1.0 : c.magnitude), c.magnitude == 0.0 ? 0.0 : 1.0, 2e-3);
        EXPECT_NEAR(VbDsp::biquadMagnitudeDb(c.c, c.f, 48000.0), c.db, 0.02);
    }
}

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
