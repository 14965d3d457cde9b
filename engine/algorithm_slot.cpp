#include "engine/algorithm_slot.h"
#include "engine/constants.h"

#include <cmath>

#include "engine/reverb_engine.h"

namespace VbDsp {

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

TankType fdnTankTypeFor(int32_t algorithm) {
    switch (algorithm) {
        case kAlgorithmHall:
        case kAlgorithmShimmer: return TankType::kHall;
        case kAlgorithmChamber: return TankType::kChamber;
        case kAlgorithmRoom: return TankType::kRoom;
        default: return TankType::kPlate;
    }
}

SlotMode slotModeFor(int32_t algorithm) {
    switch (algorithm) {
        case kAlgorithmSpring: return SlotMode::kSpring;
        case kAlgorithmGated: return SlotMode::kGated;
        case kAlgorithmConvolution: return SlotMode::kConvolution;
        default: return SlotMode::kTank;
    }
}

void ReverbEngine::prepareSlot(AlgorithmSlot& slot) {
    const double fs = sampleRate;
    slot.fdn.prepare(fs);
    slot.earlyReflections.prepare(fs);
    slot.spring.prepare(fs);
    slot.gated.prepare(fs);
    slot.roomEarlyReflections.prepare(fs);
    for (int ch = 0; ch < 2; ++ch) {
        slot.pitchShifters[ch].prepare(fs);
        slot.shimmerHighPass[ch].setCoefficients(designHighPass(150.0, kButterworthQ, fs));
        slot.shimmerLowPass[ch].setCoefficients(designLowPass(std::min(0.45 * fs, 9000.0), kButterworthQ, fs));
        for (int i = 0; i < 3; ++i) {
            Allpass& ap = slot.shimmerAllpasses[3 * ch + i];
            const double ms = kShimmerAllpassMs[ch][i];
            ap.ring.resize(static_cast<uint32_t>(std::ceil(0.002 * ms * fs)) + 6);
            ap.delay = std::max(1, static_cast<int32_t>(std::lround(0.001 * ms * fs)));
            ap.gain = (i == 1) ? -0.55 : 0.55;
        }
    }
}

void ReverbEngine::resetSlot(AlgorithmSlot& slot) {
    slot.fdn.reset();
    slot.earlyReflections.reset();
    slot.spring.reset();
    for (auto& p : slot.pitchShifters) p.reset();
    slot.gated.reset();
    slot.roomEarlyReflections.reset();
    for (auto& b : slot.lateEq) b.reset();
    for (auto& b : slot.shimmerHighPass) b.reset();
    for (auto& b : slot.shimmerLowPass) b.reset();
    for (auto& a : slot.shimmerAllpasses) a.clear();
    slot.shimmerFeedback = {0.0, 0.0};
    slot.designDone = false;
}

void ReverbEngine::configureSlot(AlgorithmSlot& slot, int32_t a) {
    slot.algorithm = a;
    slot.fdn.setType(fdnTankTypeFor(a));
    slot.earlyReflections.setTaps(a == kAlgorithmShimmer ? kAlgorithmHall : a);
    slot.earlyOn = slot.earlyReflections.leftTaps.count > 0;
    slot.mode = slotModeFor(a);
    slot.shimmerOn = a == kAlgorithmShimmer;
    if (settings.roomDesigner && slot.mode == SlotMode::kTank) {
        slot.roomEarly = true;
        slot.earlyOn = true;
    } else {
        slot.roomEarly = false;
        if (slot.mode != SlotMode::kTank) slot.earlyOn = false;
    }
    slot.designDone = false;
}

void ReverbEngine::applySettingsToSlot(AlgorithmSlot& slot) {
    const SlotControls c = slotControls();
    slot.fdn.params = c;
    slot.earlyReflections.updateTaps(erSizeScale(c.size), c.decay, c.decay * std::min({c.lowMult, c.highMult, 1.0}));
    if (slot.mode == SlotMode::kSpring) {
        slot.spring.params = c;
        slot.spring.drip = std::clamp(settings.drip, 0.0, 1.0);
    }
    if (slot.mode == SlotMode::kGated) slot.gated.setGate(settings.gateTimeMs, settings.gateShapeDb);
    if (slot.roomEarly) applyRoomSettings(*this, slot, c);
    if (slot.shimmerOn) applyShimmerSettings(slot, c);
}

void ReverbEngine::applyShimmerSettings(AlgorithmSlot& slot, const SlotControls& c) {
    const double fs = sampleRate;
    const bool down = settings.shimmerPitch == 0;
    const double k = down ? 0.002 : 0.001;
    const double g = down ? 0.6 : 0.55;
    for (auto& p : slot.pitchShifters) p.ratio = shimmerPitchRatio(settings.shimmerPitch);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 3; ++i) {
            Allpass& ap = slot.shimmerAllpasses[3 * ch + i];
            ap.delay = std::max(1, static_cast<int32_t>(std::lround(k * kShimmerAllpassMs[ch][i] * fs)));
            ap.gain = (i == 1) ? -g : g;
        }

    const double w = std::clamp(settings.shimmer, 0.0, 1.0) * std::clamp((c.decay - 0.6) * 2.5, 0.0, 1.0);
    if (!(w > 0.0)) {
        slot.shimmerAmount = 0.0;
        return;
    }
    const double T = std::max({c.lowMult, c.highMult, 1.0}) * c.decay;
    double sum = 0.0;
    for (double m : slot.fdn.loopLengths) sum += m;
    const double L = sum / kFdnLines;
    // 1 / (32 ln 1000): the decay's time constant T / ln 1000 in loop passes, over 32.
    const double t = 0.004523900853158873 / std::max(L, 1.0) * T * fs;
    slot.shimmerAmount = 0.25 / std::sqrt(std::max(t, 1e-9)) * (down ? 0.68 : 0.85) * w;
}

void ReverbEngine::copyLateEq(AlgorithmSlot& slot) {
    const auto& tone = slot.mode == SlotMode::kSpring ? slot.spring.toneCorrection : slot.fdn.toneCorrection;
    slot.lateEq[0].setCoefficients(tone[0]);
    slot.lateEq[1].setCoefficients(tone[1]);
    slot.lateEq[2].setCoefficients(tone[0]);
    slot.lateEq[3].setCoefficients(tone[1]);
}

double ReverbEngine::takeSlotEnergy(AlgorithmSlot& slot) {
    switch (slot.mode) {
        case SlotMode::kTank: {
            double e = slot.fdn.takeEnergy();
            if (slot.shimmerOn)
                e = std::max(e, slot.shimmerFeedback[0] * slot.shimmerFeedback[0] +
                                    slot.shimmerFeedback[1] * slot.shimmerFeedback[1]);
            return e;
        }
        case SlotMode::kSpring: return slot.spring.takeEnergy();
        case SlotMode::kGated: return slot.gated.takeEnergy();
        case SlotMode::kConvolution:
            if (currentConvolver && currentConvolver->isSounding()) return 1.0;
            return nextConvolver ? 1.0 : 0.0;
        default: return 0.0;
    }
}

void ReverbEngine::processSlotBlock(AlgorithmSlot& slot, const double* inL, const double* inR, int32_t n,
                                    const double* eg, const double* lg, double* outL, double* outR) {
    switch (slot.mode) {
        case SlotMode::kTank: {
            alignas(16) double earlyL[kEngineBlock], earlyR[kEngineBlock];
            alignas(16) double feedL[kEngineBlock], feedR[kEngineBlock];
            if (!slot.earlyOn) {
                std::fill_n(earlyL, n, 0.0);
                std::fill_n(earlyR, n, 0.0);
                std::fill_n(feedL, n, 0.0);
                std::fill_n(feedR, n, 0.0);
            } else if (slot.roomEarly) {
                slot.roomEarlyReflections.processBlock(inL, inR, n, earlyL, earlyR, feedL, feedR);
            } else {
                slot.earlyReflections.processBlock(inL, inR, n, earlyL, earlyR, feedL, feedR);
            }
            alignas(16) double lateL[kEngineBlock], lateR[kEngineBlock];
            const bool shimmerFeed = slot.shimmerOn && slot.shimmerAmount > 0.0;
            for (int32_t j = 0; j < n;) {
                const int32_t m = slot.fdn.beginBlock(inL + j, inR + j, n - j, lateL + j, lateR + j);
                alignas(16) double fL[kEngineBlock], fR[kEngineBlock];
                for (int32_t t = 0; t < m; ++t) {
                    fL[t] = 0.5 * feedL[j + t];
                    fR[t] = 0.5 * feedR[j + t];
                }
                if (slot.shimmerOn) {
                    // Heard only through the tank: the loop output enters its input on the next sample.
                    alignas(16) double sL[kEngineBlock], sR[kEngineBlock];
                    std::copy_n(lateL + j, m, sL);
                    std::copy_n(lateR + j, m, sR);
                    stereoCascade(slot.shimmerHighPass[0], slot.shimmerHighPass[1], nullptr, nullptr, sL, sR, m);
                    for (int32_t t = 0; t < m; ++t) {
                        sL[t] = slot.pitchShifters[0].push(sL[t]);
                        sR[t] = slot.pitchShifters[1].push(sR[t]);
                    }
                    stereoCascade(slot.shimmerLowPass[0], slot.shimmerLowPass[1], nullptr, nullptr, sL, sR, m);
                    for (int i = 0; i < 3; ++i) {
                        slot.shimmerAllpasses[i].processBlock(sL, m);
                        slot.shimmerAllpasses[3 + i].processBlock(sR, m);
                    }
                    if (shimmerFeed)
                        for (int32_t t = 0; t < m; ++t) {
                            fL[t] += slot.shimmerAmount * (t == 0 ? slot.shimmerFeedback[0] : sL[t - 1]);
                            fR[t] += slot.shimmerAmount * (t == 0 ? slot.shimmerFeedback[1] : sR[t - 1]);
                        }
                    slot.shimmerFeedback = {sL[m - 1], sR[m - 1]};
                }
                slot.fdn.endBlock(fL, fR);
                j += m;
            }
            stereoCascade(slot.lateEq[0], slot.lateEq[2], &slot.lateEq[1], &slot.lateEq[3], lateL, lateR, n);
            for (int32_t j = 0; j < n; ++j) {
                outL[j] = lateL[j] * lg[j] + earlyL[j] * eg[j];
                outR[j] = lateR[j] * lg[j] + earlyR[j] * eg[j];
            }
            return;
        }
        case SlotMode::kSpring: {
            alignas(16) double lateL[kEngineBlock], lateR[kEngineBlock];
            for (int32_t j = 0; j < n; ++j) slot.spring.tick(inL[j], inR[j], lateL[j], lateR[j]);
            stereoCascade(slot.lateEq[0], slot.lateEq[2], &slot.lateEq[1], &slot.lateEq[3], lateL, lateR, n);
            for (int32_t j = 0; j < n; ++j) {
                outL[j] = lateL[j] * lg[j];
                outR[j] = lateR[j] * lg[j];
            }
            return;
        }
        case SlotMode::kGated:
            for (int32_t j = 0; j < n; ++j) {
                double gL, gR;
                slot.gated.tick(inL[j], inR[j], gL, gR);
                outL[j] = gL * lg[j];
                outR[j] = gR * lg[j];
            }
            return;
        case SlotMode::kConvolution:
            for (int32_t j = 0; j < n; ++j) {
                double cL, cR;
                processConvolution(inL[j], inR[j], cL, cR);
                outL[j] = cL * lg[j];
                outR[j] = cR * lg[j];
            }
            return;
        default:
            for (int32_t j = 0; j < n; ++j) outL[j] = outR[j] = 0.0;
            return;
    }
}

void ReverbEngine::processConvolution(double inL, double inR, double& outL, double& outR) {
    if (nextConvolver) {
        convolverFadeOut -= convolverFadeStep;
        if (convolverFadeOut <= 0.0) {
            convolverFadeOut = 0.0;
            promoteNextConvolver();
        }
    }
    outL = outR = 0.0;
    if (!currentConvolver) return;
    if (convolverFadeIn < 1.0) convolverFadeIn = std::min(convolverFadeIn + convolverFadeStep, 1.0);
    const double g = convolverFadeIn * convolverFadeIn * (3.0 - 2.0 * convolverFadeIn);
    double cL, cR;
    currentConvolver->tick(g * inL, g * inR, cL, cR);
    outL = cL * convolverFadeOut;
    outR = cR * convolverFadeOut;
}

ConvolutionEngine* ReverbEngine::installConvolver(ConvolutionEngine* convolver) {
    ConvolutionEngine* old = currentConvolver;
    currentConvolver = convolver;
    if (convolver) convolver->reset();
    convolverFadeOut = convolverFadeIn = 1.0;
    return old;
}

bool ReverbEngine::usesConvolution() const {
    return slots[activeSlot].mode == SlotMode::kConvolution ||
           (switching && slots[1 - activeSlot].mode == SlotMode::kConvolution);
}

void ReverbEngine::setNextConvolver(ConvolutionEngine* convolver) {
    nextConvolver = convolver;
    if (!usesConvolution()) promoteNextConvolver();
}

void ReverbEngine::promoteNextConvolver() {
    if (!nextConvolver || (currentConvolver && retiredConvolver)) return;
    if (currentConvolver) retiredConvolver = currentConvolver;
    currentConvolver = nextConvolver;
    nextConvolver = nullptr;
    currentConvolver->reset();
    convolverFadeIn = 0.0;
    convolverFadeOut = 1.0;
}

ConvolutionEngine* ReverbEngine::takeNextConvolver() {
    ConvolutionEngine* c = nextConvolver;
    nextConvolver = nullptr;
    return c;
}

ConvolutionEngine* ReverbEngine::takeRetiredConvolver() {
    ConvolutionEngine* c = retiredConvolver;
    retiredConvolver = nullptr;
    return c;
}

}
