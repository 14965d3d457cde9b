#include "engine/fdn_tank.h"

#include <emmintrin.h>

#include <cmath>

#include "engine/pair_rotation.h"

namespace VbDsp {

namespace {

constexpr std::array<double, kFdnLines> kLeftInputSigns = {1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1};
constexpr std::array<double, kFdnLines> kRightInputSigns = {1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, -1, -1, 1, -1, 1};
constexpr std::array<double, kFdnLines> kLeftFeedSigns = {1, 1, -1, -1, 1, 1, -1, -1, -1, -1, 1, 1, -1, -1, 1, 1};
constexpr std::array<double, kFdnLines> kRightFeedSigns = {1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 1};
// Left and right output signs of each line.
alignas(16) constexpr std::array<std::array<double, 2>, kFdnLines> kOutputSigns = {{
    {1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {-1, 1}, {-1, -1}, {1, 1}, {1, -1},
    {1, -1}, {1, 1}, {-1, -1}, {-1, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1},
}};

const FdnTankType& tankTypeOf(int32_t type) { return kFdnTankTypeTable[static_cast<size_t>(std::clamp(type, 0, 3))]; }

// Two allpasses at once, the same steps as Allpass::tick in each lane.
inline __m128d allpassPair(__m128d x, float readA, float readB, __m128d gain, DelayLine& a, DelayLine& b) {
    const __m128d v = _mm_set_pd(readB, readA);
    const __m128d y = _mm_sub_pd(v, _mm_mul_pd(gain, x));
    alignas(16) float w[4];
    _mm_store_ps(w, _mm_cvtpd_ps(_mm_add_pd(x, _mm_mul_pd(gain, y))));
    a.write(w[0]);
    b.write(w[1]);
    return y;
}

uint32_t ringSize(double samples, uint32_t margin) { return static_cast<uint32_t>(std::ceil(samples)) + margin; }

}

double fdnLengthScale(int32_t type, double size, double decay) {
    const FdnTankType& t = tankTypeOf(type);
    const double m = (t.lineMaxMs - t.lineMinMs) / std::log(t.lineMaxMs / t.lineMinMs);
    const double a = 125.0 * decay / m;
    const double b = 0.75 + 0.5 * std::clamp(size, 0.0, 1.0);
    const double f = std::clamp(std::min(a, b), 0.3, 1.25);
    return std::exp(std::round(200.0 * std::log(f)) / 200.0);
}

FdnLengths designFdnLineLengths(int32_t type, double scale, double fs) {
    const FdnTankType& t = tankTypeOf(type);
    std::array<double, kFdnLines> lineTargets{};
    std::array<double, kFdnLines> allpassTargets{};
    for (int i = 0; i < kFdnLines; ++i) {
        const double p = std::clamp(i / 15.0 + 0.024666666666666667 * std::sin(2.3 * i + 0.7), 0.0, 1.0);
        lineTargets[i] = t.lineMinMs * std::pow(t.lineMaxMs / t.lineMinMs, p) * scale * fs / 1000.0;
        const double q = ((7 * i) % 16) / 16.0 + 1.0 / 32.0;
        allpassTargets[i] = t.allpassMinMs * std::pow(t.allpassMaxMs / t.allpassMinMs, q) * fs / 1000.0;
    }
    FdnLengths out;
    pickDelayLengths(allpassTargets.data(), kFdnLines, out.allpasses.data(), nullptr, 0, 0.012, 0.06, nullptr, 0.0,
                     false);
    std::array<double, kFdnLines> offsets{};
    for (int i = 0; i < kFdnLines; ++i) offsets[i] = out.allpasses[i];
    pickDelayLengths(lineTargets.data(), kFdnLines, out.lines.data(), out.allpasses.data(), kFdnLines, 0.012, 0.06,
                     offsets.data(), 0.03, true);
    return out;
}

LineLoopFilter designLineLoopFilter(double loopDelay, const LoopBands& bands, double fs) {
    const double T = bands.decay;
    auto passDb = [&](double time) { return std::max(-60.0 * loopDelay / (std::max(time, 1e-4) * fs), -120.0); };
    LineLoopFilter f;
    f.gainDb = passDb(T);
    f.lowDb = passDb(T * bands.lowMult) - f.gainDb;
    f.highDb = passDb(T * bands.highMult) - f.gainDb;
    f.lowShelf = designLowShelf(bands.lowFreq, f.lowDb, fs, kButterworthQ);
    const double g = std::pow(10.0, f.gainDb / 20.0);
    f.lowShelf.b0 *= g;
    f.lowShelf.b1 *= g;
    f.lowShelf.b2 *= g;
    f.highShelf = designHighShelf(bands.highFreq, f.highDb, fs, kButterworthQ);
    return f;
}

ToneCorrection toneCorrectionFilters(const LineLoopFilter* lines, const double* loopLengths, int count,
                                     const LoopBands& bands, double fs) {
    double w = 0.0, low = 0.0, high = 0.0;
    for (int i = 0; i < count; ++i) {
        w += loopLengths[i];
        low += loopLengths[i] * lines[i].lowDb;
        high += loopLengths[i] * lines[i].highDb;
    }
    ToneCorrection t;
    if (w > 0.0) {
        t.lowDb = std::clamp(-low / w, -12.0, 12.0);
        t.highDb = std::clamp(-high / w, -12.0, 12.0);
    }
    t.lowShelf = designLowShelf(bands.lowFreq, t.lowDb, fs, kButterworthQ);
    t.highShelf = designHighShelf(bands.highFreq, t.highDb, fs, kButterworthQ);
    return t;
}

void FdnTank::prepare(double fs) {
    sampleRate = fs > 0.0 ? fs : 48000.0;
    for (auto& l : lines) l.resize(ringSize(0.1485 * sampleRate, 72));
    const uint32_t apSize = ringSize(0.00648 * sampleRate, 6);
    for (auto& a : lineAllpasses) a.ring.resize(apSize);
    for (auto& chain : inputDiffusers)
        for (auto& a : chain) a.ring.resize(apSize);
    glide = 1.0 - std::exp(-(32.0 / sampleRate) / 0.06);
    lengthsValid = false;
    reset();
}

void FdnTank::reset() {
    for (auto& l : lines) l.clear();
    for (auto& a : lineAllpasses) a.clear();
    for (auto& chain : inputDiffusers)
        for (auto& a : chain) a.clear();
    dampingLow.reset();
    dampingHigh.reset();
    for (int k = 0; k < kFdnPairs; ++k) {
        modulators[k].seed(static_cast<uint32_t>(7919 * k + 5350327));
        rotationCos[k] = 1.0;
        rotationSin[k] = 0.0;
        stepCos[k] = 1.0;
        stepSin[k] = 0.0;
    }
    tickCounter = 0;
    frozenAmount = params.freeze ? 1.0 : 0.0;
    inputGain = params.freeze ? 0.0 : 1.0;
    firstUpdate = true;
    energyPeak = 0.0;
}

void FdnTank::setType(int32_t type) {
    if (type != tankType || !lengthsValid) {
        tankType = type;
        lengthsValid = false;
    }
}

void FdnTank::update() {
    const double fs = sampleRate;
    const double o = 32.0 / fs;
    const bool u = firstUpdate;
    firstUpdate = false;
    const FdnTankType& type = tankTypeOf(tankType);

    if (!(scaleInputs == std::array<double, 3>{double(tankType), params.size, params.decay})) {
        scaleInputs = {double(tankType), params.size, params.decay};
        lengthScale = fdnLengthScale(tankType, params.size, params.decay);
    }
    const double scale = lengthScale;
    if (!lengthsValid || scale != cachedScale) {
        const FdnLengths lengths = designFdnLineLengths(tankType, scale, fs);
        lineTargets = lengths.lines;
        allpassLengths = lengths.allpasses;
        for (int i = 0; i < kFdnLines; ++i) lineAllpasses[i].delay = allpassLengths[i];
        diffuserCount = type.diffuserCount;
        for (int i = 0; i < kFdnMaxDiffusers; ++i) {
            inputDiffusers[0][i].delay = std::max(1L, std::lround(type.leftDiffuserMs[i] * fs / 1000.0));
            inputDiffusers[1][i].delay = std::max(1L, std::lround(type.rightDiffuserMs[i] * fs / 1000.0));
        }
        outputGain = type.outputGain;
        cachedDiffuserGain = -1.0;
        if (!lengthsValid)
            for (int i = 0; i < kFdnLines; ++i) lineDelay[i] = previousDelay[i] = lineTargets[i];
        cachedScale = scale;
        cachedBands.decay = -1.0;
        lengthsValid = true;
    }

    const double d = std::clamp(params.diffusion, 0.0, 1.0);
    if (d != cachedDiffusion) cachedBands.decay = -1.0;

    bool moved = false;
    anyInterpolate = false;
    for (int i = 0; i < kFdnLines; ++i) {
        previousDelay[i] = lineDelay[i];
        const double target = lineTargets[i];
        if (u || std::abs(target - lineDelay[i]) < 0.001) {
            lineDelay[i] = target;
            if (u) previousDelay[i] = target;
        } else {
            lineDelay[i] += std::clamp((target - lineDelay[i]) * glide, -2.56, 2.56);
        }
        const bool changed = lineDelay[i] != previousDelay[i];
        moved = moved || changed;
        lineDelayInt[i] = static_cast<int32_t>(lineDelay[i]);
        interpolate[i] = changed || lineDelay[i] != std::floor(lineDelay[i]);
        anyInterpolate = anyInterpolate || interpolate[i];
    }

    const double h = tankType == 2 ? 0.25 : 0.2;
    const double lineGain = h + (0.35 - h) * d;
    for (int i = 0; i < kFdnLines; ++i) lineAllpasses[i].gain = (i & 1) ? -lineGain : lineGain;

    const LoopBands bands{params.decay, params.lowMult, params.lowFreq, params.highMult, params.highFreq};
    if (moved || !(bands == cachedBands)) {
        for (int i = 0; i < kFdnLines; ++i) {
            const double m = lineDelay[i] + allpassLengths[i];
            LineLoopFilter f = designLineLoopFilter(m, bands, fs);
            f.allpassCount = 1;
            f.allpassDelay[0] = allpassLengths[i];
            f.allpassGain[0] = lineAllpasses[i].gain;
            lineFilters[i] = f;
            dampingLow.setCoefficients(i, f.lowShelf);
            dampingHigh.setCoefficients(i, f.highShelf);
            loopLengths[i] = m;
        }
        const ToneCorrection t = toneCorrectionFilters(lineFilters.data(), loopLengths.data(), kFdnLines, bands, fs);
        toneCorrection = {t.lowShelf, t.highShelf};
        toneLowDb = t.lowDb;
        toneHighDb = t.highDb;
        cachedBands = bands;
        cachedDiffusion = d;
    }

    const double k = type.diffuserGain0 + (type.diffuserGain1 - type.diffuserGain0) * d;
    const double l = std::max(0.001, params.decay * std::min({params.lowMult, params.highMult, 1.0}));
    if (k != cachedDiffuserGain || l != cachedDiffuserDecay) {
        for (auto& chain : inputDiffusers)
            for (int i = 0; i < kFdnMaxDiffusers; ++i) {
                const double g = std::min(std::pow(10.0, -6.0 * chain[i].delay / (l * fs)), k);
                chain[i].gain = (i & 1) ? -g : g;
            }
        cachedDiffuserGain = k;
        cachedDiffuserDecay = l;
    }

    const double depth = std::clamp(params.modDepth, 0.0, 1.0);
    const double rate = std::clamp(params.modRate, 0.01, 10.0);
    if (depth != amplitudeDepth || rate != amplitudeRate) {
        amplitudeDepth = depth;
        amplitudeRate = rate;
        modAmplitude = rate > 0.5 ? 0.35 * depth * std::pow(0.5 / rate, 1.5) : 0.35 * depth;
    }
    const double amplitude = modAmplitude;
    for (int p = 0; p < kFdnPairs; ++p) {
        const double goal = modulators[p].next(rate, o) * amplitude;
        steerRotation(goal, u, rotationCos[p], rotationSin[p], stepCos[p], stepSin[p]);
    }

    inputRamp = 50.0 / fs;
    frozenRamp = 20.0 / fs;
}

void FdnTank::tick(double inL, double inR, double feedL, double feedR, double& outL, double& outR) {
    if (tickCounter == 0) update();
    tickCounter = (tickCounter + 1) & 31;
    const int n = tickCounter == 0 ? 32 : tickCounter;

    if (params.freeze) {
        frozenAmount = std::min(frozenAmount + frozenRamp, 1.0);
        inputGain = std::max(inputGain - inputRamp, 0.0);
    } else {
        frozenAmount = std::max(frozenAmount - frozenRamp, 0.0);
        inputGain = std::min(inputGain + inputRamp, 1.0);
    }
    inL *= inputGain;
    inR *= inputGain;
    feedL *= inputGain;
    feedR *= inputGain;

    // Left and right diffusers side by side: {left, right}.
    __m128d d = _mm_set_pd(inR, inL);
    for (int i = 0; i < diffuserCount; ++i) {
        Allpass& l = inputDiffusers[0][i];
        Allpass& r = inputDiffusers[1][i];
        d = allpassPair(d, l.ring.read(l.delay), r.ring.read(r.delay), _mm_set_pd(r.gain, l.gain), l.ring, r.ring);
    }
    alignas(16) double diffused[2];
    _mm_store_pd(diffused, d);
    const double dL = diffused[0], dR = diffused[1];

    alignas(16) std::array<double, kFdnLines> a;
    if (anyInterpolate) {
        const double frac = n / 32.0;
        for (int k = 0; k < kFdnLines; ++k)
            a[k] = interpolate[k]
                       ? lagrangeRead(lines[k], previousDelay[k] + (lineDelay[k] - previousDelay[k]) * frac)
                       : static_cast<double>(lines[k].read(lineDelayInt[k]));
    } else {
#pragma GCC unroll 16
        for (int k = 0; k < kFdnLines; ++k) a[k] = lines[k].read(lineDelayInt[k]);
    }
#pragma GCC unroll 8
    for (int k = 0; k < kFdnLines; k += 2) {
        Allpass& p = lineAllpasses[k];
        Allpass& q = lineAllpasses[k + 1];
        _mm_store_pd(a.data() + k, allpassPair(_mm_load_pd(a.data() + k), p.ring.read(p.delay), q.ring.read(q.delay),
                                               _mm_set_pd(q.gain, p.gain), p.ring, q.ring));
    }
    alignas(16) std::array<double, kFdnLines> o = a;
    dampingLow.tick(o.data());
    dampingHigh.tick(o.data());
    if (frozenAmount != 0.0)
        for (int k = 0; k < kFdnLines; ++k) o[k] = o[k] + (a[k] - o[k]) * frozenAmount;

    // Both output sums at once: {left, right}.
    __m128d sum = _mm_setzero_pd();
#pragma GCC unroll 16
    for (int k = 0; k < kFdnLines; ++k)
        sum = _mm_add_pd(sum, _mm_mul_pd(_mm_load_pd(kOutputSigns[k].data()), _mm_set1_pd(o[k])));
    alignas(16) double sums[2];
    _mm_store_pd(sums, sum);
    outL = outputGain * 0.25 * sums[0];
    outR = outputGain * 0.25 * sums[1];

    // Rotate line p against line 15 - p, two pairs at a time.
#pragma GCC unroll 4
    for (int p = 0; p < kFdnPairs; p += 2) {
        const __m128d c = _mm_load_pd(rotationCos.data() + p), s = _mm_load_pd(rotationSin.data() + p);
        const __m128d x = _mm_load_pd(o.data() + p);
        const __m128d y = _mm_shuffle_pd(_mm_load_pd(o.data() + 14 - p), _mm_load_pd(o.data() + 14 - p), 1);
        _mm_store_pd(o.data() + p, _mm_sub_pd(_mm_mul_pd(c, x), _mm_mul_pd(s, y)));
        const __m128d v = _mm_add_pd(_mm_mul_pd(s, x), _mm_mul_pd(c, y));
        _mm_store_pd(o.data() + 14 - p, _mm_shuffle_pd(v, v, 1));
        const __m128d sc = _mm_load_pd(stepCos.data() + p), ss = _mm_load_pd(stepSin.data() + p);
        _mm_store_pd(rotationCos.data() + p, _mm_sub_pd(_mm_mul_pd(c, sc), _mm_mul_pd(s, ss)));
        _mm_store_pd(rotationSin.data() + p, _mm_add_pd(_mm_mul_pd(s, sc), _mm_mul_pd(c, ss)));
    }

    hadamard16(o.data());

    alignas(16) std::array<double, kFdnLines> w;
#pragma GCC unroll 16
    for (int k = 0; k < kFdnLines; ++k) {
        o[k] *= 0.25;
        w[k] = dL * kLeftInputSigns[k] + dR * kRightInputSigns[k] + feedL * kLeftFeedSigns[k] +
               feedR * kRightFeedSigns[k] + o[k];
    }
    double energy = 0.0;
#pragma GCC unroll 16
    for (int k = 0; k < kFdnLines; ++k) {
        energy += o[k] * o[k];
        lines[k].write(static_cast<float>(w[k]));
    }
    energyPeak = std::max(energyPeak, energy);
}

}
