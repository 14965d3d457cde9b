/*
 * Predicts how long a reverb setting rings. buildDecayModel turns the settings into per-line loop
 * filters and delays, or a fixed time for the gate; t60At solves those for one frequency, maxT60
 * scans the spectrum for the slowest decay, and tailSeconds adds predelay and early reflections to
 * it. The envelope and biquad functions at the end hold no state.
 */
#include "engine/decay_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/constants.h"
#include "engine/reverb_engine.h"
#include "engine/spring_tank.h"

namespace VbDsp {

// Both output arrays need room for kFdnLines entries. The base delays are in samples, delay line
// plus allpass, and lineBankT60At divides by fs later.
void fdnDecayModel(TankType tankType, double size, double diffusion, const LoopBands& spec, double fs,
                   LineLoopFilter* lines, double* baseDelays) {
    const double scale = fdnLengthScale(tankType, size, spec.decay);
    const FdnLengths lengths = designFdnLineLengths(tankType, scale, fs);
    const double d = std::clamp(diffusion, 0.0, 1.0);
    for (int i = 0; i < kFdnLines; ++i) {
        const double line = lengths.lines[i];
        lines[i] = designFdnLineFilter(line, lengths.allpasses[i], fdnLineAllpassGain(tankType, d, i), spec, fs);
        baseDelays[i] = line + lengths.allpasses[i];
    }
}

DecayModel buildDecayModel(const VbSettings& s, double fs) {
    DecayModel m;
    m.sampleRate = fs;
    const LoopBands spec{s.decay, s.lowMult, s.lowFreq, s.highMult, s.highFreq};
    switch (s.algorithm) {
        case kAlgorithmSpring:
            m.lineCount = kSpringLines;
            springDecayModel(s.size, s.drip, spec, fs, m.lines.data(), m.baseDelay.data());
            break;
        case kAlgorithmGated: m.fixedT60 = s.gateTimeMs / 1000.0; break;
        case kAlgorithmConvolution: break;
        default:
            m.lineCount = kFdnLines;
            fdnDecayModel(fdnTankTypeFor(s.algorithm), s.size, s.diffusion, spec, fs, m.lines.data(),
                          m.baseDelay.data());
    }
    return m;
}

// Solves for the decay rate shared by lines of unequal delay and loss; 1e9 stands for no decay.
// Two lines of 0.05 s losing 3 dB per pass give r = 0.6908 / 0.05 = 13.816, hence 1 s.
double lineBankT60At(double f, const LineLoopFilter* lines, const double* baseDelays, int32_t count, double fs) {
    const int n = std::min(count, kFdnLines);
    if (n <= 0) return 1e9;
    double logGain[kFdnLines], delay[kFdnLines];
    double dbSum = 0.0, logSum = 0.0, delaySum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double db = biquadMagnitudeDb(lines[i].lowShelf, f, fs) + biquadMagnitudeDb(lines[i].highShelf, f, fs);
        // Natural log of the power gain, not the amplitude gain: -3 dB becomes -0.691.
        logGain[i] = db * std::log(10.0) / 10.0;
        delay[i] = allpassChainGroupDelay(lines[i], f, baseDelays[i], fs) / fs;
        dbSum += db;
        logSum += logGain[i];
        delaySum += delay[i];
    }
    // Written negated so that a NaN from a broken filter also ends here instead of entering the
    // iteration.
    if (!(dbSum < -1e-12)) return 1e9;
    // Power decay rate r of the bank: the mean over lines of exp(r * delay + log gain) is 1.
    double r = -logSum / delaySum;
    // Newton's method. With positive delays the starting rate is never below the root, because the
    // mean of exponentials is at least the exponential of the mean, so the steps come down to it;
    // equal lines start on it.
    for (int iter = 0; iter < 40; ++iter) {
        double e = 0.0, de = 0.0;
        for (int i = 0; i < n; ++i) {
            // The cap keeps exp finite, as a double overflows just above 709.
            const double x = std::exp(std::min(r * delay[i] + logGain[i], 700.0));
            e += x;
            de += delay[i] * x;
        }
        if (!(de / n > 0.0)) break;
        const double step = (e / n - 1.0) / (de / n);
        r -= step;
        if (std::abs(step) <= r * 1e-10) break;
    }
    // The numerator is ln 1e6, 60 dB as a power ratio, to match the power rate r.
    return r > 0.0 ? 13.815510557964274 / r : 1e9;
}

double DecayModel::t60At(double f) const {
    return lineCount > 0 ? lineBankT60At(f, lines.data(), baseDelay.data(), lineCount, sampleRate) : fixedT60;
}

// Steps of about a sixth of an octave, kept below half the sample rate: the scan stops at 15680 Hz
// for fs = 32000. A range that is empty or NaN gives 0.
double maxT60(const DecayModel& model) {
    const double limit = std::min(0.49 * model.sampleRate, 20000.0);
    if (!(limit >= 20.0)) return 0.0;
    double best = 0.0;
    for (double f = 20.0; f <= limit; f *= 1.122) best = std::max(best, model.t60At(f));
    return best;
}

double tailSeconds(const VbSettings& s, double fs, double impulseSeconds) {
    const double p = effectivePredelayMs(s.predelaySync, s.predelayNote, s.predelayMs, 0.0) / 1000.0;
    if (s.algorithm == kAlgorithmGated) return s.gateTimeMs / 1000.0 + p + 0.1;
    if (s.algorithm == kAlgorithmConvolution) return std::min(p + impulseSeconds + 0.05, 60.0);
    double e = 0.0;
    if (s.roomDesigner) {
        // The largest dimension sets the reflection time: 30 gives 0.262 s, and the cap takes over
        // from about 85.75. Spring keeps 0.
        if (s.algorithm != kAlgorithmSpring)
            e = std::min(std::max({s.roomWidth, s.roomDepth, s.roomHeight}) * 0.008746355685131196, 0.75);
    } else {
        const double k = s.algorithm == kAlgorithmRoom                                          ? 0.0552
                         : (s.algorithm == kAlgorithmHall || s.algorithm == kAlgorithmShimmer) ? 0.10925
                         : s.algorithm == kAlgorithmChamber                                     ? 0.0414
                                                                                               : 0.0;
        e = erSizeScale(s.size) * k;
    }
    // Shimmer lengthens the tail: 0.5 gives 6 decay times instead of 2.
    const double h = (s.algorithm == kAlgorithmShimmer && s.shimmer > 0.0) ? 8.0 * s.shimmer + 2.0 : 2.0;
    // The 60 s limit also absorbs the 1e9 of a tank that does not decay.
    return std::min(maxT60(buildDecayModel(s, fs)) * h + e + p, 60.0);
}

// Amplitude, so t = t60 gives 0.001. The floor on t60 avoids a division by zero.
double decayGainAt(double t, double t60) { return std::exp(-kLn1000 * t / std::max(t60, 0.01)); }

double gateEnvelopeAt(double t, double gateMs, double shapeDb) {
    // A gate of no length closes at once (the envelope is 0 at its own end).
    if (!(t >= 0.0) || t > gateMs || !(gateMs > 0.0)) return 0.0;
    // The level moves linearly in dB and reaches shapeDb at the gate's end; -12 dB gives 0.501
    // halfway.
    const double level = std::pow(10.0, (t / gateMs) * shapeDb / 20.0);
    // A 200 ms gate fades over 16 ms, a 30 ms gate over the 4 ms minimum. Gates shorter than that
    // begin partway down the cosine.
    const double fade = std::max(0.08 * gateMs, 4.0);
    if (t > gateMs - fade) return level * (0.5 + 0.5 * std::cos(kPi * (t - (gateMs - fade)) / fade));
    return level;
}

double biquadMagnitude(const BiquadCoefficients& c, double f, double fs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double k : {c.b0, c.b1, c.b2, c.a1, c.a2})
        if (!std::isfinite(k)) return nan;
    const double w = 2.0 * kPi * f / fs;
    const double c1 = std::cos(w), s1 = std::sin(w);
    const double c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
    const double nr = c.b0 + c.b1 * c1 + c.b2 * c2, ni = -(c.b1 * s1 + c.b2 * s2);
    const double dr = 1.0 + c.a1 * c1 + c.a2 * c2, di = -(c.a1 * s1 + c.a2 * s2);
    // hypot scales internally, so neither modulus overflows or underflows on the way.
    const double m = std::hypot(nr, ni) / std::hypot(dr, di);
    // A zero denominator, from a pole at this very frequency, is reported as NaN too.
    return std::isfinite(m) ? m : nan;
}

double biquadMagnitudeDb(const BiquadCoefficients& c, double f, double fs) {
    // The floor keeps the log finite at a null, giving -6000 dB. NaN must stay the first argument
    // of std::max to pass through to lineBankT60At's check.
    return 20.0 * std::log10(std::max(biquadMagnitude(c, f, fs), 1e-300));
}

}
