#include "engine/algorithm_slot.h"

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
    const int32_t type = (a == kAlgorithmHall || a == kAlgorithmShimmer) ? 2
                         : a == kAlgorithmChamber                       ? 3
                         : a == kAlgorithmRoom                          ? 1
                                                                        : 0;
    slot.fdn.setType(type);
    slot.earlyReflections.setTaps(a == kAlgorithmShimmer ? kAlgorithmHall : a);
    slot.earlyOn = slot.earlyReflections.leftTaps.count > 0;
    slot.mode = a == kAlgorithmSpring ? 1 : a == kAlgorithmGated ? 2 : a == kAlgorithmConvolution ? 3 : 0;
    slot.shimmerOn = a == kAlgorithmShimmer;
    if (settings.roomDesigner && slot.mode == 0) {
        slot.roomEarly = true;
        slot.earlyOn = true;
    } else {
        slot.roomEarly = false;
        if (slot.mode != 0) slot.earlyOn = false;
    }
    slot.designDone = false;
}

void ReverbEngine::applySettingsToSlot(AlgorithmSlot& slot) {
    const SlotControls c = slotControls();
    slot.fdn.params = c;
    slot.earlyReflections.updateTaps(erSizeScale(c.size), c.decay, c.decay * std::min({c.lowMult, c.highMult, 1.0}));
    if (slot.mode == 1) {
        slot.spring.params = c;
        slot.spring.drip = std::clamp(settings.drip, 0.0, 1.0);
    }
    if (slot.mode == 2) slot.gated.setGate(settings.gateTimeMs, settings.gateShapeDb);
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
    const double t = 0.004523900853158873 / std::max(L, 1.0) * T * fs;
    slot.shimmerAmount = 0.25 / std::sqrt(std::max(t, 1e-9)) * (down ? 0.68 : 0.85) * w;
}

void ReverbEngine::copyLateEq(AlgorithmSlot& slot) {
    const auto& tone = slot.mode == 1 ? slot.spring.toneCorrection : slot.fdn.toneCorrection;
    slot.lateEq[0].setCoefficients(tone[0]);
    slot.lateEq[1].setCoefficients(tone[1]);
    slot.lateEq[2].setCoefficients(tone[0]);
    slot.lateEq[3].setCoefficients(tone[1]);
}

double ReverbEngine::takeSlotEnergy(AlgorithmSlot& slot) {
    switch (slot.mode) {
        case 0: {
            double e = slot.fdn.takeEnergy();
            if (slot.shimmerOn)
                e = std::max(e, slot.shimmerFeedback[0] * slot.shimmerFeedback[0] +
                                    slot.shimmerFeedback[1] * slot.shimmerFeedback[1]);
            return e;
        }
        case 1: return slot.spring.takeEnergy();
        case 2: return slot.gated.takeEnergy();
        case 3:
            if (currentConvolver && convolverSounding(*currentConvolver)) return 1.0;
            return nextConvolver ? 1.0 : 0.0;
        default: return 0.0;
    }
}

void ReverbEngine::processSlotSample(AlgorithmSlot& slot, double inL, double inR, double& outL, double& outR) {
    const double eg = earlyGain.current, lg = lateGain.current;
    switch (slot.mode) {
        case 0: {
            EarlyOutput early;
            if (slot.earlyOn)
                early = slot.roomEarly ? slot.roomEarlyReflections.tick(inL, inR)
                                       : slot.earlyReflections.tick(inL, inR);
            double fL = 0.5 * early.feedL, fR = 0.5 * early.feedR;
            if (slot.shimmerOn && slot.shimmerAmount > 0.0) {
                fL += slot.shimmerAmount * slot.shimmerFeedback[0];
                fR += slot.shimmerAmount * slot.shimmerFeedback[1];
            }
            double lateL, lateR;
            slot.fdn.tick(inL, inR, fL, fR, lateL, lateR);
            if (slot.shimmerOn) {
                // Heard only through the tank: the loop output enters its input on the next sample.
                const double late[2] = {lateL, lateR};
                for (int ch = 0; ch < 2; ++ch) {
                    double x = slot.shimmerHighPass[ch].tick(late[ch]);
                    x = slot.shimmerLowPass[ch].tick(slot.pitchShifters[ch].push(x));
                    for (int i = 0; i < 3; ++i) x = slot.shimmerAllpasses[3 * ch + i].tick(x);
                    slot.shimmerFeedback[ch] = x;
                }
            }
            lateL = slot.lateEq[1].tick(slot.lateEq[0].tick(lateL));
            lateR = slot.lateEq[3].tick(slot.lateEq[2].tick(lateR));
            outL = lateL * lg + early.earlyL * eg;
            outR = lateR * lg + early.earlyR * eg;
            return;
        }
        case 1: {
            double lateL, lateR;
            slot.spring.tick(inL, inR, lateL, lateR);
            outL = slot.lateEq[1].tick(slot.lateEq[0].tick(lateL)) * lg;
            outR = slot.lateEq[3].tick(slot.lateEq[2].tick(lateR)) * lg;
            return;
        }
        case 2: {
            double gL, gR;
            slot.gated.tick(inL, inR, gL, gR);
            outL = gL * lg;
            outR = gR * lg;
            return;
        }
        case 3: {
            double cL, cR;
            processConvolution(inL, inR, cL, cR);
            outL = cL * lg;
            outR = cR * lg;
            return;
        }
        default:
            outL = outR = 0.0;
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
    convolverTick(*currentConvolver, g * inL, g * inR, cL, cR);
    outL = cL * convolverFadeOut;
    outR = cR * convolverFadeOut;
}

ConvolutionEngine* ReverbEngine::installConvolver(ConvolutionEngine* convolver) {
    ConvolutionEngine* old = currentConvolver;
    currentConvolver = convolver;
    if (convolver) convolverReset(*convolver);
    convolverFadeOut = convolverFadeIn = 1.0;
    return old;
}

bool ReverbEngine::usesConvolution() const {
    return slots[activeSlot].mode == 3 || (switching && slots[1 - activeSlot].mode == 3);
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
    convolverReset(*currentConvolver);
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
