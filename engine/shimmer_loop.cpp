/*
 * Feeds a pitch-shifted copy of the late reverb back into its input. Each channel runs through a
 * high-pass, a pitch shifter, a low-pass and three allpasses, and is added to the feed one sample
 * late. prepare sets the rate and ring sizes that applySettings relies on; applySettings sets the
 * amount that process uses.
 */
#include "engine/shimmer_loop.h"

#include <algorithm>
#include <cmath>

#include "engine/constants.h"

namespace VbDsp {

// The ratios are 2^(n/12) for n = -12, 5, 7, 19 and 24 semitones; index 3 and unknown indices give
// an octave up.
double shimmerPitchRatio(int32_t pitchIndex) {
    switch (pitchIndex) {
        case 0: return 0.5;
        case 1: return 1.3348398541700344;
        case 2: return 1.4983070768766815;
        case 4: return 2.996614153753363;
        case 5: return 4.0;
        default: return 2.0;
    }
}

void ShimmerLoop::prepare(double fs) {
    sampleRate = fs;
    for (int ch = 0; ch < 2; ++ch) {
        pitchShifters[ch].prepare(fs);
        shimmerHighPass[ch].setCoefficients(designHighPass(150.0, kButterworthQ, fs));
        shimmerLowPass[ch].setCoefficients(designLowPass(std::min(0.45 * fs, 9000.0), kButterworthQ, fs));
        for (int i = 0; i < 3; ++i) {
            Allpass& ap = shimmerAllpasses[3 * ch + i];
            const double ms = kShimmerAllpassMs[ch][i];
            // Room for the doubled lengths of the downward shift.
            ap.ring.resize(static_cast<uint32_t>(std::ceil(0.002 * ms * fs)) + 6);
            ap.delay = std::max(1, static_cast<int32_t>(std::lround(0.001 * ms * fs)));
            ap.gain = (i == 1) ? -0.55 : 0.55;
        }
    }
}

void ShimmerLoop::reset() {
    for (auto& p : pitchShifters) p.reset();
    for (auto& b : shimmerHighPass) b.reset();
    for (auto& b : shimmerLowPass) b.reset();
    for (auto& a : shimmerAllpasses) a.clear();
    shimmerFeedback = {0.0, 0.0};
}

void ShimmerLoop::applySettings(int32_t pitchIndex, double shimmer, const SlotControls& c,
                                const std::array<double, kFdnLines>& loopLengths) {
    const double fs = sampleRate;
    const bool down = pitchIndex == 0;
    const double k = down ? 0.002 : 0.001;
    const double g = down ? 0.6 : 0.55;
    for (auto& p : pitchShifters) p.setRatio(shimmerPitchRatio(pitchIndex));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 3; ++i) {
            Allpass& ap = shimmerAllpasses[3 * ch + i];
            // At 48000 Hz a 5 ms entry gives 240 samples, or 480 when shifting down.
            ap.delay = std::max(1, static_cast<int32_t>(std::lround(k * kShimmerAllpassMs[ch][i] * fs)));
            ap.gain = (i == 1) ? -g : g;
        }

    // Shimmer is silent up to a decay of 0.6, half at 0.8 and full from 1.0.
    const double w = std::clamp(shimmer, 0.0, 1.0) * std::clamp((c.decay - 0.6) * 2.5, 0.0, 1.0);
    if (!(w > 0.0)) {
        shimmerAmount = 0.0;
        return;
    }
    const double T = std::max({c.lowMult, c.highMult, 1.0}) * c.decay;
    double sum = 0.0;
    for (double m : loopLengths) sum += m;
    const double L = sum / kFdnLines;
    // 1 / (32 ln 1000): the decay's time constant T / ln 1000 in loop passes, over 32.
    const double t = 0.004523900853158873 / std::max(L, 1.0) * T * fs;
    // The amount falls with the square root of the loop passes, so a fourfold decay halves it. T =
    // 2 s, 48000 Hz, L = 2400 and w = 1 give t = 0.181 and about 0.50 upward.
    shimmerAmount = 0.25 / std::sqrt(std::max(t, 1e-9)) * (down ? 0.68 : 0.85) * w;
}

// m must be from 1 to kEngineBlock. The chain runs even at amount 0, which keeps its state
// current.
void ShimmerLoop::process(const double* lateL, const double* lateR, int32_t m, double* feedL, double* feedR) {
    alignas(16) double sL[kEngineBlock], sR[kEngineBlock];
    std::copy_n(lateL, m, sL);
    std::copy_n(lateR, m, sR);
    stereoCascade(shimmerHighPass[0], shimmerHighPass[1], nullptr, nullptr, sL, sR, m);
    for (int32_t t = 0; t < m; ++t) {
        sL[t] = pitchShifters[0].push(sL[t]);
        sR[t] = pitchShifters[1].push(sR[t]);
    }
    stereoCascade(shimmerLowPass[0], shimmerLowPass[1], nullptr, nullptr, sL, sR, m);
    for (int i = 0; i < 3; ++i) {
        shimmerAllpasses[i].processBlock(sL, m);
        shimmerAllpasses[3 + i].processBlock(sR, m);
    }
    if (shimmerAmount > 0.0)
        for (int32_t t = 0; t < m; ++t) {
            feedL[t] += shimmerAmount * (t == 0 ? shimmerFeedback[0] : sL[t - 1]);
            feedR[t] += shimmerAmount * (t == 0 ? shimmerFeedback[1] : sR[t - 1]);
        }
    // Carries the last sample over, so the one-sample delay holds across blocks.
    shimmerFeedback = {sL[m - 1], sR[m - 1]};
}

}
