/*
 * Runs one reverb algorithm by sending each block down one of four paths: tank, spring, gated or
 * convolution. configure turns the algorithm number into a mode and a few routing flags, and the
 * later calls branch on those. After prepare and configure, applySettings passes the controls to
 * the units in use, copyLateEq loads the tone correction and processBlock makes the sound. The
 * convolvers and the room work storage belong to the caller and are handed in per call.
 */
#include "engine/algorithm_slot.h"

#include <algorithm>
#include <cmath>

#include "engine/constants.h"

namespace VbDsp {

// Also asked for algorithms that do not play the tank, because configure sets the tank type in
// every mode; those and unknown numbers get the plate.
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

// Prepares every unit whatever the algorithm, so configure can later switch between them without
// another prepare.
void AlgorithmSlot::prepare(double fs) {
    fdn_.prepare(fs);
    earlyReflections_.prepare(fs);
    spring_.prepare(fs);
    gated_.prepare(fs);
    roomEarlyReflections_.prepare(fs);
    shimmerLoop_.prepare(fs);
}

// Clears the sound and the design flag but keeps the algorithm, mode and routing flags, so the
// slot goes on as the same algorithm from silence.
void AlgorithmSlot::reset() {
    fdn_.reset();
    earlyReflections_.reset();
    spring_.reset();
    gated_.reset();
    roomEarlyReflections_.reset();
    for (auto& b : lateEq_) b.reset();
    shimmerLoop_.reset();
    designDone_ = false;
}

void AlgorithmSlot::setWideVectors(bool wide) {
    fdn_.setWideVectors(wide);
    spring_.setWideVectors(wide);
    shimmerLoop_.setWideVectors(wide);
}

void AlgorithmSlot::configure(int32_t a, bool roomDesigner) {
    algorithm_ = a;
    fdn_.setType(fdnTankTypeFor(a));
    // Shimmer takes Hall's taps, matching the Hall tank it gets from fdnTankTypeFor.
    earlyReflections_.setTaps(a == kAlgorithmShimmer ? kAlgorithmHall : a);
    // Must follow setTaps, as the count is that of the newly chosen set. An algorithm without taps
    // gets no early part unless the Room Designer turns it on below.
    earlyOn_ = earlyReflections_.taps(0).count > 0;
    mode_ = slotModeFor(a);
    shimmerOn_ = a == kAlgorithmShimmer;
    // The Room Designer acts on tank algorithms only. With it on, a Hall slot has both flags set
    // even if its own tap set were empty; a Spring slot ends with both cleared, whatever its taps
    // say.
    if (roomDesigner && mode_ == SlotMode::kTank) {
        roomEarly_ = true;
        earlyOn_ = true;
    } else {
        roomEarly_ = false;
        if (mode_ != SlotMode::kTank) earlyOn_ = false;
    }
    designDone_ = false;
}

void AlgorithmSlot::applySettings(const SlotControls& c, const VbSettings& settings, RoomBuildContext& room) {
    // The tank gets its controls before the shimmer loop, which reads the loop lengths from the
    // tank's filters at the end of this method.
    fdn_.setControls(c);
    earlyReflections_.updateTaps(erSizeScale(c.size), c.decay, dampedDecay(c));
    if (mode_ == SlotMode::kSpring) {
        spring_.setControls(c);
        spring_.setDrip(std::clamp(settings.drip, 0.0, 1.0));
    }
    if (mode_ == SlotMode::kGated) gated_.setGate(settings.gateTimeMs, settings.gateShapeDb);
    if (roomEarly_) applyRoomSettings(settings, c, room);
    if (shimmerOn_)
        shimmerLoop_.applySettings(settings.shimmerPitch, settings.shimmer, c, fdn_.loopFilters().loopLengths());
}

void AlgorithmSlot::applyRoomSettings(const VbSettings& settings, const SlotControls& controls,
                                      RoomBuildContext& room) {
    // The work storage comes with prepare; before it there is nothing to build into.
    if (!room.model) return;
    // The slot keeps the flag and the settings of its last design, while the model, cooldown and
    // running state come from the caller's context.
    refreshRoomDesign(roomEarlyReflections_, designDone_, designSettings_, settings, controls, *room.model,
                      room.cooldown, room.running);
}

// Each channel gets a low shelf followed by a high shelf. Gated and convolution slots load the
// tank's values too, but their paths do not run these filters.
void AlgorithmSlot::copyLateEq() {
    const ToneCorrection& tone =
        mode_ == SlotMode::kSpring ? spring_.loopFilters().toneCorrection() : fdn_.loopFilters().toneCorrection();
    lateEq_[0].setCoefficients(tone.lowShelf);
    lateEq_[1].setCoefficients(tone.highShelf);
    lateEq_[2].setCoefficients(tone.lowShelf);
    lateEq_[3].setCoefficients(tone.highShelf);
}

double AlgorithmSlot::takeEnergy(const ConvolverHandover& convolvers) {
    switch (mode_) {
        case SlotMode::kTank: {
            double e = fdn_.takeEnergy();
            // The larger value counts, so a signal still circulating in the shimmer loop is
            // reported even when the tank itself has gone quiet.
            if (shimmerOn_) e = std::max(e, shimmerLoop_.feedbackEnergy());
            return e;
        }
        case SlotMode::kSpring: return spring_.takeEnergy();
        case SlotMode::kGated: return gated_.takeEnergy();
        // There is no level to report here, just 1.0 while the convolvers sound and 0.0 once they
        // do not.
        case SlotMode::kConvolution: return convolvers.sounding() ? 1.0 : 0.0;
        default: return 0.0;
    }
}

void AlgorithmSlot::processBlock(const double* inL, const double* inR, int32_t n, const double* eg,
                                 const double* lg, double* outL, double* outR, ConvolverHandover& convolvers) {
    switch (mode_) {
        case SlotMode::kTank: return processTank(inL, inR, n, eg, lg, outL, outR);
        case SlotMode::kSpring: return processSpring(inL, inR, n, lg, outL, outR);
        case SlotMode::kGated: return processGated(inL, inR, n, lg, outL, outR);
        case SlotMode::kConvolution: return processConvolution(inL, inR, n, lg, outL, outR, convolvers);
        default:
            // Writes silence so that the caller's buffers hold defined values in every case.
            for (int32_t j = 0; j < n; ++j) outL[j] = outR[j] = 0.0;
            return;
    }
}

void AlgorithmSlot::processEarly(const double* inL, const double* inR, int32_t n, double* earlyL, double* earlyR,
                                 double* feedL, double* feedR) {
    // processTank reads all four buffers without looking at the flag, and they start out
    // uninitialised on its stack, so they must be zeroed here.
    if (!earlyOn_) {
        std::fill_n(earlyL, n, 0.0);
        std::fill_n(earlyR, n, 0.0);
        std::fill_n(feedL, n, 0.0);
        std::fill_n(feedR, n, 0.0);
    } else if (roomEarly_) {
        roomEarlyReflections_.processBlock(inL, inR, n, earlyL, earlyR, feedL, feedR);
    } else {
        earlyReflections_.processBlock(inL, inR, n, earlyL, earlyR, feedL, feedR);
    }
}

void AlgorithmSlot::processTank(const double* inL, const double* inR, int32_t n, const double* eg,
                                const double* lg, double* outL, double* outR) {
    // The work buffers hold kEngineBlock samples, which is why n must not exceed that.
    alignas(16) double earlyL[kEngineBlock], earlyR[kEngineBlock];
    alignas(16) double feedL[kEngineBlock], feedR[kEngineBlock];
    processEarly(inL, inR, n, earlyL, earlyR, feedL, feedR);
    alignas(16) double lateL[kEngineBlock], lateR[kEngineBlock];
    for (int32_t j = 0; j < n;) {
        // The tank may take fewer samples than offered, and the feed for those m samples must be
        // handed back through endBlock before it goes on. If it takes 20 of 32, the next round
        // starts at 20 and offers 12. m must be at least 1 for the loop to end.
        const int32_t m = fdn_.beginBlock(inL + j, inR + j, n - j, lateL + j, lateR + j);
        alignas(16) double fL[kEngineBlock], fR[kEngineBlock];
        for (int32_t t = 0; t < m; ++t) {
            fL[t] = 0.5 * feedL[j + t];
            fR[t] = 0.5 * feedR[j + t];
        }
        // Heard only through the tank: the loop output enters its input on the next sample.
        if (shimmerOn_) shimmerLoop_.process(lateL + j, lateR + j, m, fL, fR);
        fdn_.endBlock(fL, fR);
        j += m;
    }
    // Runs after the loop, so the shimmer loop receives the uncorrected tank output and the
    // shelves stay outside the feedback. The early part is mixed in afterwards and is not
    // filtered.
    stereoCascade(lateEq_[0], lateEq_[2], &lateEq_[1], &lateEq_[3], lateL, lateR, n);
    for (int32_t j = 0; j < n; ++j) {
        outL[j] = lateL[j] * lg[j] + earlyL[j] * eg[j];
        outR[j] = lateR[j] * lg[j] + earlyR[j] * eg[j];
    }
}

void AlgorithmSlot::processSpring(const double* inL, const double* inR, int32_t n, const double* lg, double* outL,
                                  double* outR) {
    alignas(16) double lateL[kEngineBlock], lateR[kEngineBlock];
    spring_.process(inL, inR, n, lateL, lateR);
    stereoCascade(lateEq_[0], lateEq_[2], &lateEq_[1], &lateEq_[3], lateL, lateR, n);
    for (int32_t j = 0; j < n; ++j) {
        outL[j] = lateL[j] * lg[j];
        outR[j] = lateR[j] * lg[j];
    }
}

// Works sample by sample and applies just the late gain: this path has no separate early part and
// no tone correction.
void AlgorithmSlot::processGated(const double* inL, const double* inR, int32_t n, const double* lg, double* outL,
                                 double* outR) {
    for (int32_t j = 0; j < n; ++j) {
        double gL, gR;
        gated_.tick(inL[j], inR[j], gL, gR);
        outL[j] = gL * lg[j];
        outR[j] = gR * lg[j];
    }
}

void AlgorithmSlot::processConvolution(const double* inL, const double* inR, int32_t n, const double* lg,
                                       double* outL, double* outR, ConvolverHandover& convolvers) {
    alignas(16) double cL[kEngineBlock], cR[kEngineBlock];
    // The convolvers come from the caller and carry their state from block to block outside this
    // slot, so AlgorithmSlot::reset does not clear them.
    convolvers.process(inL, inR, n, cL, cR);
    for (int32_t j = 0; j < n; ++j) {
        outL[j] = cL[j] * lg[j];
        outR[j] = cR[j] * lg[j];
    }
}

}
