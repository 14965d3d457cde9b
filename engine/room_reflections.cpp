#include "engine/room_reflections.h"

#include "engine/reverb_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace VbDsp {

namespace {
constexpr double kLn1000 = 6.907755278982137;  // 60 dB

// With b0 = 1, b1 = a1 and b2 = a2 a transposed direct form II section from rest outputs its input exactly and
// its state stays zero, so running it changes nothing.
bool passesUnchanged(const BiquadCoefficients& c) { return c.b0 == 1.0 && c.b1 == c.a1 && c.b2 == c.a2; }
}

void RoomEarlyReflections::prepare(double fs) {
    sampleRate_ = fs > 0.0 ? fs : 48000.0;
    const auto length = static_cast<int32_t>(std::ceil(0.75 * sampleRate_));
    left_.resize(static_cast<uint32_t>(length) + 16u);
    right_.resize(static_cast<uint32_t>(length) + 16u);
    maxDelay_ = length + 4;
    flatClasses_ = 0;
    for (int k = 0; k < kRoomClassCount; ++k) {
        BiquadCoefficients low, high;
        designRoomClassShelves(k, sampleRate_, low, high);
        if (passesUnchanged(low) && passesUnchanged(high)) flatClasses_ |= 1u << k;
        for (auto& ear : shelves_) {
            ear[k][0].setCoefficients(low);
            ear[k][1].setCoefficients(high);
        }
    }
    const double k = onePoleCoefficient(std::min(0.4 * sampleRate_, 6000.0), sampleRate_);
    feedFilterL_.k = k;
    feedFilterR_.k = k;
    fadeLength_ = std::max(static_cast<int32_t>(std::lround(0.01 * sampleRate_)), 1);
    reset();
}

void RoomEarlyReflections::reset() {
    left_.clear();
    right_.clear();
    for (auto& ear : shelves_)
        for (auto& pair : ear)
            for (auto& b : pair) b.reset();
    feedFilterL_.reset();
    feedFilterR_.reset();
    queuedPending_ = false;
    fadePos_ = -1;
}

void RoomEarlyReflections::buildRoomTapSet(RoomTapSet& target, const RoomDesign& design, double decaySeconds) const {
    const double r = std::max(decaySeconds, 0.01);
    const double limit = static_cast<double>(maxDelay_);
    target.classMask = 0;
    auto fill = [&](const RoomTapList& list, int32_t& count, std::array<int32_t, kRoomMaxTaps>& delay,
                    std::array<double, kRoomMaxTaps>& gain, std::array<double, kRoomMaxTaps>& feed,
                    std::array<int32_t, kRoomMaxTaps>& cls, std::array<RoomWeightPair, kRoomMaxTaps>& weights,
                    int32_t& runs, std::array<int32_t, kRoomClassCount>& runClass,
                    std::array<int32_t, kRoomClassCount>& runEnd) {
        count = std::clamp(list.count, 0, kRoomMaxTaps);
        runs = 0;
        int out = 0;
        for (int k = 0; k < kRoomClassCount; ++k) {
            const int start = out;
            for (int i = 0; i < count; ++i) {
                const RoomTap& tap = list.taps[i];
                // Classes index the filter bank, so they are kept inside it.
                if (std::clamp(tap.filterClass, 0, kRoomClassCount - 1) != k) continue;
                const double samples = tap.ms * sampleRate_ / 1000.0;
                // NaN falls to one sample like any too-short delay.
                delay[out] = static_cast<int32_t>(std::lround(samples >= 1.0 ? std::min(samples, limit) : 1.0));
                gain[out] = tap.gain;
                feed[out] = tap.gain * std::exp(-kLn1000 * (delay[out] / sampleRate_) / r);
                cls[out] = k;
                weights[out] = RoomWeightPair{gain[out], feed[out]};
                ++out;
            }
            if (out > start) {
                runClass[runs] = k;
                runEnd[runs] = out;
                ++runs;
                target.classMask |= 1u << k;
            }
        }
    };
    fill(design.left, target.leftCount, target.leftDelay, target.leftGain, target.leftFeed, target.leftClass,
         target.leftWeights, target.leftRuns, target.leftRunClass, target.leftRunEnd);
    fill(design.right, target.rightCount, target.rightDelay, target.rightGain, target.rightFeed, target.rightClass,
         target.rightWeights, target.rightRuns, target.rightRunClass, target.rightRunEnd);
}

void RoomEarlyReflections::setTaps(const RoomDesign& design, double decaySeconds, bool immediate) {
    if (immediate || !hasTaps_) {
        buildRoomTapSet(sets_[current_], design, decaySeconds);
        hasTaps_ = true;
        queuedPending_ = false;
        fadePos_ = -1;
    } else if (fadePos_ < 0) {
        buildRoomTapSet(sets_[next_], design, decaySeconds);
        fadePos_ = 0;
    } else {
        buildRoomTapSet(sets_[queued_], design, decaySeconds);
        queuedPending_ = true;
    }
}

namespace {

// Sums one ear of a set into its class sums and its feed sum; lane 0 carries the output, lane 1 the feed, and
// four partial sums per run keep the adds apart.
void addEar(const DelayLine& line, int32_t runs, const int32_t* runClass, const int32_t* runEnd,
            const int32_t* delay, const RoomWeightPair* weights, double weight, double* sums, double& feedSum) {
    double feed = 0.0;
    int i = 0;
    for (int r = 0; r < runs; ++r) {
        const int end = runEnd[r];
        RoomWeightPair a0{}, a1{}, a2{}, a3{};
        for (; i + 4 <= end; i += 4) {
            const double s0 = line.read(delay[i]), s1 = line.read(delay[i + 1]);
            const double s2 = line.read(delay[i + 2]), s3 = line.read(delay[i + 3]);
            a0 += weights[i] * s0;
            a1 += weights[i + 1] * s1;
            a2 += weights[i + 2] * s2;
            a3 += weights[i + 3] * s3;
        }
        for (; i < end; ++i) a0 += weights[i] * static_cast<double>(line.read(delay[i]));
        const RoomWeightPair total = (a0 + a1) + (a2 + a3);
        sums[runClass[r]] += weight * total[0];
        feed += total[1];
    }
    feedSum += weight * feed;
}

}

void RoomEarlyReflections::addSet(const RoomTapSet& set, double weight, double* sumL, double* sumR, double& feedL,
                                  double& feedR) const {
    addEar(left_, set.leftRuns, set.leftRunClass.data(), set.leftRunEnd.data(), set.leftDelay.data(),
           set.leftWeights.data(), weight, sumL, feedL);
    addEar(right_, set.rightRuns, set.rightRunClass.data(), set.rightRunEnd.data(), set.rightDelay.data(),
           set.rightWeights.data(), weight, sumR, feedR);
}

EarlyOutput RoomEarlyReflections::tick(double inL, double inR) {
    left_.write(static_cast<float>(inL));
    right_.write(static_cast<float>(inR));

    // Only classes some set uses are summed or read below, so only those sums need clearing.
    double sumL[kRoomClassCount];
    double sumR[kRoomClassCount];
    for (uint32_t m = sets_[0].classMask | sets_[1].classMask | sets_[2].classMask; m != 0; m &= m - 1) {
        const int k = std::countr_zero(m);
        sumL[k] = 0.0;
        sumR[k] = 0.0;
    }
    double feedL = 0.0, feedR = 0.0;

    const double w = fadePos_ >= 0 ? static_cast<double>(fadePos_ + 1) / fadeLength_ : 0.0;
    addSet(sets_[current_], 1.0 - w, sumL, sumR, feedL, feedR);
    if (fadePos_ >= 0) {
        addSet(sets_[next_], w, sumL, sumR, feedL, feedR);
        if (++fadePos_ >= fadeLength_) {
            const int old = current_;
            current_ = next_;
            fadePos_ = -1;
            if (queuedPending_) {
                next_ = queued_;
                queued_ = old;
                queuedPending_ = false;
                fadePos_ = 0;
            } else {
                next_ = old;
            }
        }
    }

    uint32_t active = sets_[current_].classMask;
    if (fadePos_ >= 0) active |= sets_[next_].classMask;

    EarlyOutput out;
    for (uint32_t mask = active; mask != 0; mask &= mask - 1) {
        const int k = std::countr_zero(mask);
        if (flatClasses_ & (1u << k)) {
            out.earlyL += sumL[k];
            out.earlyR += sumR[k];
            continue;
        }
        auto& l = shelves_[0][k];
        auto& r = shelves_[1][k];
        out.earlyL += l[1].tick(l[0].tick(sumL[k]));
        out.earlyR += r[1].tick(r[0].tick(sumR[k]));
    }
    out.feedL = feedFilterL_.tick(feedL);
    out.feedR = feedFilterR_.tick(feedR);
    return out;
}

bool roomDesignChanged(const VbSettings& s, const SlotControls& c, const VbSettings& d) {
    return s.roomShape != d.roomShape || s.roomWidth != d.roomWidth || s.roomDepth != d.roomDepth ||
           s.roomHeight != d.roomHeight || s.sourceX != d.sourceX || s.sourceY != d.sourceY ||
           s.listenerX != d.listenerX || s.listenerY != d.listenerY || s.wallMaterial != d.wallMaterial ||
           s.floorMaterial != d.floorMaterial || s.ceilingMaterial != d.ceilingMaterial || c.decay != d.decay ||
           c.lowMult != d.lowMult || c.highMult != d.highMult;
}

bool refreshRoomDesign(RoomEarlyReflections& unit, bool& designDone, VbSettings& designSettings,
                       const VbSettings& engineSettings, const SlotControls& controls, RoomModel& model,
                       int32_t& roomCooldown, bool running) {
    if (designDone && (roomCooldown > 0 || !roomDesignChanged(engineSettings, controls, designSettings)))
        return false;
    const RoomDesign design = RoomModel::build(engineSettings, model);
    const double decay = controls.decay * std::min({controls.lowMult, controls.highMult, 1.0});
    unit.setTaps(design, decay, !(designDone && running));
    designSettings = engineSettings;
    designSettings.decay = controls.decay;
    designSettings.lowMult = controls.lowMult;
    designSettings.highMult = controls.highMult;
    designDone = true;
    roomCooldown = std::max(static_cast<int32_t>(std::lround(0.0003125 * unit.sampleRate())), 1);
    return true;
}

void applyRoomSettings(ReverbEngine& engine, AlgorithmSlot& slot, const SlotControls& controls) {
    // The work storage comes with prepare; before it there is nothing to build into.
    if (!slot.roomEarly || !engine.roomModel) return;
    refreshRoomDesign(slot.roomEarlyReflections, slot.designDone, slot.designSettings, engine.settings, controls,
                      *engine.roomModel, engine.roomCooldown, engine.running);
}

}
