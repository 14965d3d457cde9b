#include "engine/algorithm_slot.h"

#include <algorithm>
#include <cmath>

#include "engine/constants.h"

namespace VbDsp {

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

void AlgorithmSlot::prepare(double fs) {
    fdn.prepare(fs);
    earlyReflections.prepare(fs);
    spring.prepare(fs);
    gated.prepare(fs);
    roomEarlyReflections.prepare(fs);
    shimmerLoop.prepare(fs);
}

void AlgorithmSlot::reset() {
    fdn.reset();
    earlyReflections.reset();
    spring.reset();
    gated.reset();
    roomEarlyReflections.reset();
    for (auto& b : lateEq) b.reset();
    shimmerLoop.reset();
    designDone = false;
}

void AlgorithmSlot::configure(int32_t a, bool roomDesigner) {
    algorithm = a;
    fdn.setType(fdnTankTypeFor(a));
    earlyReflections.setTaps(a == kAlgorithmShimmer ? kAlgorithmHall : a);
    earlyOn = earlyReflections.leftTaps.count > 0;
    mode = slotModeFor(a);
    shimmerOn = a == kAlgorithmShimmer;
    if (roomDesigner && mode == SlotMode::kTank) {
        roomEarly = true;
        earlyOn = true;
    } else {
        roomEarly = false;
        if (mode != SlotMode::kTank) earlyOn = false;
    }
    designDone = false;
}

void AlgorithmSlot::applySettings(const SlotControls& c, const VbSettings& settings, RoomBuildContext& room) {
    fdn.params = c;
    earlyReflections.updateTaps(erSizeScale(c.size), c.decay, dampedDecay(c));
    if (mode == SlotMode::kSpring) {
        spring.params = c;
        spring.drip = std::clamp(settings.drip, 0.0, 1.0);
    }
    if (mode == SlotMode::kGated) gated.setGate(settings.gateTimeMs, settings.gateShapeDb);
    if (roomEarly) applyRoomSettings(settings, c, room);
    if (shimmerOn) shimmerLoop.applySettings(settings.shimmerPitch, settings.shimmer, c, fdn.loopFilters.loopLengths());
}

void AlgorithmSlot::applyRoomSettings(const VbSettings& settings, const SlotControls& controls,
                                      RoomBuildContext& room) {
    // The work storage comes with prepare; before it there is nothing to build into.
    if (!room.model) return;
    refreshRoomDesign(roomEarlyReflections, designDone, designSettings, settings, controls, *room.model,
                      room.cooldown, room.running);
}

void AlgorithmSlot::copyLateEq() {
    const ToneCorrection& tone =
        mode == SlotMode::kSpring ? spring.loopFilters.toneCorrection() : fdn.loopFilters.toneCorrection();
    lateEq[0].setCoefficients(tone.lowShelf);
    lateEq[1].setCoefficients(tone.highShelf);
    lateEq[2].setCoefficients(tone.lowShelf);
    lateEq[3].setCoefficients(tone.highShelf);
}

double AlgorithmSlot::takeEnergy(const ConvolverHandover& convolvers) {
    switch (mode) {
        case SlotMode::kTank: {
            double e = fdn.takeEnergy();
            if (shimmerOn) e = std::max(e, shimmerLoop.feedbackEnergy());
            return e;
        }
        case SlotMode::kSpring: return spring.takeEnergy();
        case SlotMode::kGated: return gated.takeEnergy();
        case SlotMode::kConvolution: return convolvers.sounding() ? 1.0 : 0.0;
        default: return 0.0;
    }
}

void AlgorithmSlot::processBlock(const double* inL, const double* inR, int32_t n, const double* eg,
                                 const double* lg, double* outL, double* outR, ConvolverHandover& convolvers) {
    switch (mode) {
        case SlotMode::kTank: return processTank(inL, inR, n, eg, lg, outL, outR);
        case SlotMode::kSpring: return processSpring(inL, inR, n, lg, outL, outR);
        case SlotMode::kGated: return processGated(inL, inR, n, lg, outL, outR);
        case SlotMode::kConvolution: return processConvolution(inL, inR, n, lg, outL, outR, convolvers);
        default:
            for (int32_t j = 0; j < n; ++j) outL[j] = outR[j] = 0.0;
            return;
    }
}

void AlgorithmSlot::processEarly(const double* inL, const double* inR, int32_t n, double* earlyL, double* earlyR,
                                 double* feedL, double* feedR) {
    if (!earlyOn) {
        std::fill_n(earlyL, n, 0.0);
        std::fill_n(earlyR, n, 0.0);
        std::fill_n(feedL, n, 0.0);
        std::fill_n(feedR, n, 0.0);
    } else if (roomEarly) {
        roomEarlyReflections.processBlock(inL, inR, n, earlyL, earlyR, feedL, feedR);
    } else {
        earlyReflections.processBlock(inL, inR, n, earlyL, earlyR, feedL, feedR);
    }
}

void AlgorithmSlot::processTank(const double* inL, const double* inR, int32_t n, const double* eg,
                                const double* lg, double* outL, double* outR) {
    alignas(16) double earlyL[kEngineBlock], earlyR[kEngineBlock];
    alignas(16) double feedL[kEngineBlock], feedR[kEngineBlock];
    processEarly(inL, inR, n, earlyL, earlyR, feedL, feedR);
    alignas(16) double lateL[kEngineBlock], lateR[kEngineBlock];
    for (int32_t j = 0; j < n;) {
        const int32_t m = fdn.beginBlock(inL + j, inR + j, n - j, lateL + j, lateR + j);
        alignas(16) double fL[kEngineBlock], fR[kEngineBlock];
        for (int32_t t = 0; t < m; ++t) {
            fL[t] = 0.5 * feedL[j + t];
            fR[t] = 0.5 * feedR[j + t];
        }
        // Heard only through the tank: the loop output enters its input on the next sample.
        if (shimmerOn) shimmerLoop.process(lateL + j, lateR + j, m, fL, fR);
        fdn.endBlock(fL, fR);
        j += m;
    }
    stereoCascade(lateEq[0], lateEq[2], &lateEq[1], &lateEq[3], lateL, lateR, n);
    for (int32_t j = 0; j < n; ++j) {
        outL[j] = lateL[j] * lg[j] + earlyL[j] * eg[j];
        outR[j] = lateR[j] * lg[j] + earlyR[j] * eg[j];
    }
}

void AlgorithmSlot::processSpring(const double* inL, const double* inR, int32_t n, const double* lg, double* outL,
                                  double* outR) {
    alignas(16) double lateL[kEngineBlock], lateR[kEngineBlock];
    spring.process(inL, inR, n, lateL, lateR);
    stereoCascade(lateEq[0], lateEq[2], &lateEq[1], &lateEq[3], lateL, lateR, n);
    for (int32_t j = 0; j < n; ++j) {
        outL[j] = lateL[j] * lg[j];
        outR[j] = lateR[j] * lg[j];
    }
}

void AlgorithmSlot::processGated(const double* inL, const double* inR, int32_t n, const double* lg, double* outL,
                                 double* outR) {
    for (int32_t j = 0; j < n; ++j) {
        double gL, gR;
        gated.tick(inL[j], inR[j], gL, gR);
        outL[j] = gL * lg[j];
        outR[j] = gR * lg[j];
    }
}

void AlgorithmSlot::processConvolution(const double* inL, const double* inR, int32_t n, const double* lg,
                                       double* outL, double* outR, ConvolverHandover& convolvers) {
    alignas(16) double cL[kEngineBlock], cR[kEngineBlock];
    convolvers.process(inL, inR, n, cL, cR);
    for (int32_t j = 0; j < n; ++j) {
        outL[j] = cL[j] * lg[j];
        outR[j] = cR[j] * lg[j];
    }
}

}
