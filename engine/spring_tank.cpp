#include "engine/spring_tank.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/constants.h"
#include "engine/delay_lengths.h"
#include "engine/gains.h"
#include "engine/hadamard.h"

namespace VbDsp {

namespace {

constexpr double kDiffuserMs[2][4] = {{0.53, 0.89, 1.37, 2.11}, {0.59, 0.97, 1.49, 2.29}};
constexpr double kMixA = 1.3660254037844386;  // (sqrt 3 + 1) / 2
constexpr double kMixB = 0.3660254037844386;  // (sqrt 3 - 1) / 2
constexpr double kHadamardScale = 0.35355339059327373;  // 1 / sqrt 8
constexpr double kLeftSign[kSpringLines] = {1, -1, 1, -1, 1, -1, 1, -1};
constexpr double kRightSign[kSpringLines] = {1, 1, -1, -1, 1, 1, -1, -1};

double excessDelay(double m, double a, double w) {
    return (1.0 - a * a) * m / (1.0 - 2.0 * a * std::cos(m * w) + a * a) - m;
}

}

int32_t springAllpassDelay(double fs) { return std::max<int32_t>(static_cast<int32_t>(std::lround(fs / 8600.0)), 1); }

LoopBands floorSpringBands(const LoopBands& bands) {
    LoopBands s = bands;
    s.decay = std::max(bands.decay, 0.35);
    s.lowMult = std::max(bands.lowMult, 0.35 / s.decay);
    s.highMult = std::max(bands.highMult, 0.35 / s.decay);
    return s;
}

double springDispersionGain(double drip) { return 0.35 + 0.45 * std::clamp(drip, 0.0, 1.0); }

double springLengthScale(double size, double decay) {
    const double d = std::max(decay, 0.35);
    const double s = std::clamp(std::min(0.75 + 0.5 * std::clamp(size, 0.0, 1.0), 3.034327084880064 * d), 0.3, 1.25);
    // 1/200 steps in the log domain, so that small changes of Size or Decay leave the lines in place.
    return std::exp(std::round(200.0 * std::log(s)) / 200.0);
}

void designSpringLengths(double scale, double fs, int32_t* out) {
    const double chain = kSpringChainLength * springAllpassDelay(fs);
    double targets[kSpringLines], offsets[kSpringLines];
    for (int i = 0; i < kSpringLines; ++i) {
        const double f = std::clamp(i / 7.0 + 0.058571428571428566 * std::sin(1.9 * i + 0.3), 0.0, 1.0);
        targets[i] = std::pow(29.0 / 14.0, f) * 0.028 * fs * scale;
        offsets[i] = chain;
    }
    pickDelayLengths(targets, kSpringLines, out, nullptr, 0, 0.012, 0.06, offsets, 0.03, true);
}

double allpassChainGroupDelay(const LineLoopFilter& filter, double f, double D, double fs) {
    const double w = 2.0 * kPi * f / fs;
    double d = D;
    for (int k = 0; k < filter.allpassCount && k < 2; ++k)
        d += excessDelay(filter.allpassDelay[k], filter.allpassGain[k], w);
    if (filter.chainCount > 0) d += filter.chainCount * excessDelay(filter.chainDelay, filter.chainGain, w);
    return d;
}

LineLoopFilter designSpringLineFilter(double lengthSamples, int32_t chainCount, double chainDelay, double chainGain,
                                      const LoopBands& bands, double fs) {
    LineLoopFilter r;
    r.chainCount = chainCount;
    r.chainDelay = chainDelay;
    r.chainGain = chainGain;
    const double D = lengthSamples + chainCount * chainDelay;
    // Loss per pass for 60 dB in t seconds, with the pass as long as the loop's group delay at f.
    auto lossDb = [&](double f, double t) {
        return std::max(-60.0 * allpassChainGroupDelay(r, f, D, fs) / (std::max(t, 1e-4) * fs), -120.0);
    };
    r.gainDb = lossDb(1000.0, bands.decay);
    r.lowDb = lossDb(bands.lowFreq / 2.0, bands.decay * bands.lowMult) - r.gainDb;
    r.highDb = lossDb(std::min(2.0 * bands.highFreq, 0.45 * fs), bands.decay * bands.highMult) - r.gainDb;
    designLoopShelves(r, bands, fs);
    return r;
}

void springDecayModel(double size, double drip, const LoopBands& bands, double fs, LineLoopFilter* filters,
                      double* baseDelays) {
    const LoopBands floored = floorSpringBands(bands);
    int32_t lengths[kSpringLines];
    designSpringLengths(springLengthScale(size, floored.decay), fs, lengths);
    const int32_t m = springAllpassDelay(fs);
    const double g = springDispersionGain(drip);
    for (int i = 0; i < kSpringLines; ++i) {
        filters[i] = designSpringLineFilter(lengths[i], kSpringChainLength, m, g, floored, fs);
        baseDelays[i] = lengths[i] + kSpringChainLength * m;
    }
}

void SpringTank::prepare(double fs) {
    sampleRate = fs > 0.0 ? fs : 48000.0;
    const int32_t m = springAllpassDelay(sampleRate);
    for (DelayLine& line : lines) line.resize(ringSize(0.0783 * sampleRate, 72));
    uint32_t capacity = 1;
    while (capacity < static_cast<uint32_t>(m + 4)) capacity <<= 1;
    chainRing.resize(static_cast<std::size_t>(kSpringChainLength) * capacity * kSpringLines);
    chainMask = capacity - 1;
    chainWrite = 0;
    for (auto& side : diffusers)
        for (Allpass& ap : side) ap.ring.resize(ringSize(0.004 * sampleRate, 6));
    const double lowPass = std::min(0.45 * sampleRate, 4600.0);
    filters[16].setCoefficients(designHighPass(80.0, kButterworthQ, sampleRate));
    filters[17].setCoefficients(designLowPass(lowPass, kButterworthQ, sampleRate));
    filters[18].setCoefficients(designHighPass(80.0, kButterworthQ, sampleRate));
    filters[19].setCoefficients(designLowPass(lowPass, kButterworthQ, sampleRate));
    lengthsValid = false;
    reset();
}

void SpringTank::reset() {
    for (DelayLine& line : lines) line.clear();
    chainRing.clear();
    chainWrite = 0;
    for (auto& side : diffusers)
        for (Allpass& ap : side) ap.clear();
    for (Biquad& b : filters) b.reset();
    // A fixed seed: every instance modulates alike, so renders repeat bit for bit.
    rotation.reset(23063u);
    tickCounter = 0;
    inputGain = params.freeze ? 0.0 : 1.0;
    frozenAmount = params.freeze ? 1.0 : 0.0;
    snap = true;
    energyPeak = 0.0;
}

void SpringTank::updateControls() {
    const double fs = sampleRate;
    const bool snapNow = snap;
    snap = false;
    const int32_t m = springAllpassDelay(fs);
    const SlotControls& c = params;
    const LoopBands bands = floorSpringBands({c.decay, c.lowMult, c.lowFreq, c.highMult, c.highFreq});

    const double scale = springLengthScale(c.size, bands.decay);
    if (!lengthsValid || scale != cachedScale) {
        designSpringLengths(scale, fs, lineTargets.data());
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < 4; ++k)
                diffusers[side][k].delay =
                    std::max<int32_t>(static_cast<int32_t>(std::lround(kDiffuserMs[side][k] * 0.001 * fs)), 1);
        chainDelay = m;
        if (!lengthsValid)
            for (int i = 0; i < kSpringLines; ++i) lineDelay[i] = previousDelay[i] = lineTargets[i];
        cachedScale = scale;
        cachedBands.decay = -1.0;
        diffuserTime = -1.0;
        lengthsValid = true;
    }
    if (drip != cachedDrip) cachedBands.decay = -1.0;

    // 60 ms glide, never faster than 2.56 samples per update.
    const double glide = 1.0 - std::exp(-tickSeconds(fs) / 0.06);
    bool moved = false;
    for (int i = 0; i < kSpringLines; ++i)
        if (glideDelay(lineTargets[i], snapNow, glide, lineDelay[i], previousDelay[i], lineDelayInt[i], interpolate[i]))
            moved = true;

    const double g = springDispersionGain(drip);
    if (moved || !(bands == cachedBands)) {
        for (int i = 0; i < kSpringLines; ++i) {
            lineFilters[i] = designSpringLineFilter(lineDelay[i], kSpringChainLength, m, g, bands, fs);
            filters[i].setCoefficients(lineFilters[i].lowShelf);
            filters[kSpringLines + i].setCoefficients(lineFilters[i].highShelf);
            baseDelay[i] = lineDelay[i] + kSpringChainLength * m;
        }
        const ToneCorrection tone = toneCorrectionFilters(lineFilters.data(), baseDelay.data(), kSpringLines, bands, fs);
        toneCorrection = {tone.lowShelf, tone.highShelf};
        toneLowDb = tone.lowDb;
        toneHighDb = tone.highDb;
        cachedDrip = drip;
        cachedBands = bands;
    }
    chainGain = g;

    const double t = std::max(dampedDecay(bands), 0.001);
    const double limit = 0.45 + 0.25 * std::clamp(c.diffusion, 0.0, 1.0);
    if (t != diffuserTime || limit != diffuserLimit) {
        for (auto& side : diffusers)
            for (int k = 0; k < 4; ++k) {
                const double gain = std::min(std::pow(10.0, -6.0 * side[k].delay / (fs * t)), limit);
                side[k].gain = (k & 1) ? -gain : gain;
            }
        diffuserTime = t;
        diffuserLimit = limit;
    }

    rotation.steer(c.modDepth, c.modRate, tickSeconds(fs), snapNow);
    inputRamp = 50.0 / fs;
    frozenRamp = 20.0 / fs;
}

void SpringTank::disperse(double* u) {
    // Each stage is the allpass tick of every line at once, two lines per SSE2 register.
    const std::size_t stride = static_cast<std::size_t>(chainMask + 1) * kSpringLines;
    float* readAt = chainRing.data() + static_cast<std::size_t>((chainWrite - chainDelay) & chainMask) * kSpringLines;
    float* writeAt = chainRing.data() + static_cast<std::size_t>(chainWrite) * kSpringLines;
    const __m128d g = _mm_set1_pd(chainGain);
    __m128d x0 = _mm_loadu_pd(u), x1 = _mm_loadu_pd(u + 2), x2 = _mm_loadu_pd(u + 4), x3 = _mm_loadu_pd(u + 6);
    for (int s = 0; s < kSpringChainLength; ++s, readAt += stride, writeAt += stride) {
        const __m128 va = _mm_load_ps(readAt), vb = _mm_load_ps(readAt + 4);
        const __m128d y0 = _mm_sub_pd(_mm_cvtps_pd(va), _mm_mul_pd(g, x0));
        const __m128d y1 = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(va, va)), _mm_mul_pd(g, x1));
        const __m128d y2 = _mm_sub_pd(_mm_cvtps_pd(vb), _mm_mul_pd(g, x2));
        const __m128d y3 = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(vb, vb)), _mm_mul_pd(g, x3));
        const __m128 s0 = _mm_cvtpd_ps(_mm_add_pd(x0, _mm_mul_pd(g, y0)));
        const __m128 s1 = _mm_cvtpd_ps(_mm_add_pd(x1, _mm_mul_pd(g, y1)));
        const __m128 s2 = _mm_cvtpd_ps(_mm_add_pd(x2, _mm_mul_pd(g, y2)));
        const __m128 s3 = _mm_cvtpd_ps(_mm_add_pd(x3, _mm_mul_pd(g, y3)));
        _mm_store_ps(writeAt, _mm_movelh_ps(s0, s1));
        _mm_store_ps(writeAt + 4, _mm_movelh_ps(s2, s3));
        x0 = y0;
        x1 = y1;
        x2 = y2;
        x3 = y3;
    }
    _mm_storeu_pd(u, x0);
    _mm_storeu_pd(u + 2, x1);
    _mm_storeu_pd(u + 4, x2);
    _mm_storeu_pd(u + 6, x3);
    chainWrite = (chainWrite + 1) & chainMask;
}

void SpringTank::tick(double inL, double inR, double& outL, double& outR) {
    if (tickCounter == 0) updateControls();
    const int32_t k = tickCounter + 1;
    tickCounter = k % kEngineBlock;
    const double position = tickFraction(k);

    stepFreezeRamps(params.freeze, frozenAmount, inputGain, frozenRamp, inputRamp);

    double j = inputGain * inL, kk = inputGain * inR;
    for (Allpass& ap : diffusers[0]) j = ap.tick(j);
    for (Allpass& ap : diffusers[1]) kk = ap.tick(kk);

    double u[kSpringLines];
    for (int i = 0; i < kSpringLines; ++i)
        u[i] = interpolate[i] ? lagrangeRead(lines[i], previousDelay[i] + position * (lineDelay[i] - previousDelay[i]))
                             : lines[i].read(lineDelayInt[i]);
    disperse(u);
    double o[kSpringLines];
    for (int i = 0; i < kSpringLines; ++i) {
        const double y = filters[kSpringLines + i].tick(filters[i].tick(u[i]));
        o[i] = y + frozenAmount * (u[i] - y);
    }

    const double d0 = o[0] - o[1], d1 = o[2] - o[3], d2 = o[4] - o[5], d3 = o[6] - o[7];
    const double left = kHadamardScale * (kMixA * d0 - kMixB * d1 + kMixB * d2 - kMixA * d3);
    const double right = kHadamardScale * (kMixB * d0 + kMixA * d1 - kMixA * d2 - kMixB * d3);
    outL = 1.5 * filters[17].tick(filters[16].tick(left));
    outR = 1.5 * filters[19].tick(filters[18].tick(right));

    for (int p = 0; p < 4; ++p) {
        const double a = o[p], b = o[7 - p];
        const double c = rotation.cosine[p], s = rotation.sine[p];
        o[p] = a * c - b * s;
        o[7 - p] = b * c + a * s;
        rotation.cosine[p] = c * rotation.stepCosine[p] - s * rotation.stepSine[p];
        rotation.sine[p] = s * rotation.stepCosine[p] + c * rotation.stepSine[p];
    }

    hadamard8(o);
    double energy = 0.0;
    for (int i = 0; i < kSpringLines; ++i) {
        const double h = o[i] * kHadamardScale;
        energy += h * h;
        lines[i].write(static_cast<float>(h + kLeftSign[i] * j + kRightSign[i] * kk));
    }
    energyPeak = std::max(energyPeak, energy);
}

}
