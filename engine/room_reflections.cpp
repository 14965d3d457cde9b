/*
 * Plays a room design's early reflections: each ear's input goes into a delay ring, and the taps
 * read it back at their own delays and gains. Taps are summed by colour class so that a shelf pair
 * runs once per class rather than once per tap. A second sum with decayed gains skips the shelves,
 * passes a one-pole and leaves as the feed. refreshRoomDesign decides when to rebuild and calls
 * setTaps, which fills one of three tap sets; processBlock crossfades between them. prepare comes
 * before setTaps, because delays are stored in samples at the prepared rate.
 */
#include "engine/room_reflections.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace VbDsp {

namespace {

// With b0 = 1, b1 = a1 and b2 = a2 a transposed direct form II section from rest outputs its input exactly and
// its state stays zero, so running it changes nothing.
bool passesUnchanged(const BiquadCoefficients& c) { return c.b0 == 1.0 && c.b1 == c.a1 && c.b2 == c.a2; }
}

// A zero, negative or NaN rate falls back to 48000, where the longest delay is 36000 + 4 samples
// and the fade lasts 480. The closing reset clears audio state and the crossfade but keeps the tap
// sets, so sets built for another rate have to be replaced through setTaps.
void RoomEarlyReflections::prepare(double fs) {
    sampleRate_ = fs > 0.0 ? fs : 48000.0;
    const auto length = static_cast<int32_t>(std::ceil(0.75 * sampleRate_));
    // A run is written ahead of its reads, so the rings hold one run more than the longest tap.
    left_.resize(static_cast<uint32_t>(length) + 16u + kEngineBlock);
    right_.resize(static_cast<uint32_t>(length) + 16u + kEngineBlock);
    maxDelay_ = length + 4;
    flatClasses_ = 0;
    for (int k = 0; k < kRoomClassCount; ++k) {
        BiquadCoefficients low, high;
        designRoomClassShelves(k, sampleRate_, low, high);
        // Class 6 (low index 1, high index 1) asks for 0 dB from both shelves. A class marked here
        // skips its filters in processBlock, which is exact only because both sections pass their
        // input bit for bit.
        if (passesUnchanged(low) && passesUnchanged(high)) flatClasses_ |= 1u << k;
        shelves_[k][0].setCoefficients(low);
        shelves_[k][1].setCoefficients(high);
    }
    const double k = onePoleCoefficient(std::min(0.4 * sampleRate_, 6000.0), sampleRate_);
    feedK_ = LanePair{k, k};
    // At least one sample, since processBlock divides by it.
    fadeLength_ = std::max(static_cast<int32_t>(std::lround(0.01 * sampleRate_)), 1);
    reset();
}

void RoomEarlyReflections::reset() {
    left_.clear();
    right_.clear();
    for (auto& pair : shelves_)
        for (auto& b : pair) b.reset();
    feedY_ = LanePair{};
    queuedPending_ = false;
    fadePos_ = -1;
}

// Turns a design into sample delays and gains, sorted by class. Entries beyond the last run keep
// whatever an earlier build left there, so readers must stop at the run ends.
void RoomEarlyReflections::buildRoomTapSet(RoomTapSet& target, const RoomDesign& design, double decaySeconds) const {
    const double r = std::max(decaySeconds, 0.01);
    const double limit = static_cast<double>(maxDelay_);
    target.classMask = 0;
    auto fill = [&](const RoomTapList& list, int32_t& count, std::array<int32_t, kRoomMaxTaps>& delay,
                    std::array<double, kRoomMaxTaps>& gain, std::array<double, kRoomMaxTaps>& feed,
                    std::array<int32_t, kRoomMaxTaps>& cls, std::array<std::array<LanePair, 2>, kRoomMaxTaps>& lanes,
                    int32_t& runs, std::array<int32_t, kRoomClassCount>& runClass,
                    std::array<int32_t, kRoomClassCount>& runEnd) {
        count = std::clamp(list.count, 0, kRoomMaxTaps);
        runs = 0;
        int out = 0;
        // One pass over the taps per class keeps their order within a class. Classes 6, 2, 6 come
        // out as 2, 6, 6 with runClass {2, 6} and runEnd {1, 3}. The clamp gives each tap exactly
        // one class, so none is lost or stored twice.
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
                // The feed gain falls by 60 dB per r seconds of the tap's own delay: 4800 samples
                // at 48000 Hz with r = 1 s scale it by 10^-0.3, about 0.5. The rounded, limited
                // delay is used, so the gain matches what is played.
                feed[out] = tap.gain * std::exp(-kLn1000 * (delay[out] / sampleRate_) / r);
                cls[out] = k;
                lanes[out] = {LanePair{gain[out], gain[out]}, LanePair{feed[out], feed[out]}};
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
         target.leftLanes, target.leftRuns, target.leftRunClass, target.leftRunEnd);
    fill(design.right, target.rightCount, target.rightDelay, target.rightGain, target.rightFeed, target.rightClass,
         target.rightLanes, target.rightRuns, target.rightRunClass, target.rightRunEnd);
}

// An immediate or first design overwrites the current set and drops any fade. Otherwise an idle
// unit starts a fade, and a running fade leaves its two sets untouched while the design waits in
// the third. A further call during that fade overwrites the waiting design, so the latest one
// wins.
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

// Adds w * x to at[0 .. 2V), or to at[0 .. 2V - 1) when the last lane is past the run.
template <int V>
void addWeighted(double* at, const LanePair* w, const LanePair* x, bool lastInRun) {
    for (int v = 0; v < V; ++v) {
        // When a stretch of odd length ends inside the run, the spare lane is the first sample of
        // the next stretch, which adds its own sum there. Writing it here would count it twice.
        const bool both = lastInRun || v + 1 < V;
        const LanePair sum = LanePair{at[2 * v], both ? at[2 * v + 1] : 0.0} + w[v] * x[v];
        at[2 * v] = sum[0];
        if (both) at[2 * v + 1] = sum[1];
    }
}

struct EarTaps {
    int32_t runs;
    const int32_t* runClass;
    const int32_t* runEnd;
    const int32_t* delay;
    const std::array<LanePair, 2>* lanes;
};

// Output and feed sums of taps first, first + 4, ... before end, over samples spans[.][t .. t + 2V).
template <int V>
void addEvery4th(const float* const* spans, const EarTaps& ear, int32_t first, int32_t end, int32_t t, LanePair* g,
                 LanePair* f) {
    for (int32_t i = first; i < end; i += 4) {
        LanePair s[V];
        widenFloats<V>(spans[i] + t, s);
        for (int v = 0; v < V; ++v) {
            g[v] += ear.lanes[i][0] * s[v];
            f[v] += ear.lanes[i][1] * s[v];
        }
    }
}

// One ear's taps over samples [t, t + 2V) of a stretch: each class's sum weighted into sums, the feed into
// feedSum. Each class is summed as four partial sums (taps 0, 4, 8 ... then those left over; taps 1, 5, 9 ...;
// and so on), added (0 + 1) + (2 + 3).
template <int V, class Sums>
void addEarChunk(const float* const* spans, const EarTaps& ear, int32_t begin, int32_t t, bool lastInRun,
                 const double* weight, Sums& sums, double* feedSum) {
    LanePair w[V], feed[V] = {};
    for (int v = 0; v < V; ++v) w[v] = LanePair{weight[begin + t + 2 * v], weight[begin + t + 2 * v + 1]};
    int32_t start = 0;
    for (int r = 0; r < ear.runs; ++r) {
        const int32_t end = ear.runEnd[r];
        // The largest multiple of four taps from start. A run of 7 taps puts taps 0, 4, 5, 6 in
        // the first partial sum and 1, 2 and 3 in one each. Both chunk widths add in this order,
        // so keep it the same for both.
        const int32_t grouped = start + ((end - start) & ~3);
        LanePair g01[V] = {}, f01[V] = {}, g23[V] = {}, f23[V] = {};
        {
            LanePair g0[V] = {}, f0[V] = {}, g1[V] = {}, f1[V] = {};
            addEvery4th<V>(spans, ear, start, grouped, t, g0, f0);
            for (int32_t i = grouped; i < end; ++i) addEvery4th<V>(spans, ear, i, i + 1, t, g0, f0);
            addEvery4th<V>(spans, ear, start + 1, grouped, t, g1, f1);
            for (int v = 0; v < V; ++v) {
                g01[v] = g0[v] + g1[v];
                f01[v] = f0[v] + f1[v];
            }
        }
        {
            LanePair g2[V] = {}, f2[V] = {}, g3[V] = {}, f3[V] = {};
            addEvery4th<V>(spans, ear, start + 2, grouped, t, g2, f2);
            addEvery4th<V>(spans, ear, start + 3, grouped, t, g3, f3);
            for (int v = 0; v < V; ++v) {
                g23[v] = g2[v] + g3[v];
                f23[v] = f2[v] + f3[v];
            }
        }
        LanePair total[V];
        for (int v = 0; v < V; ++v) {
            total[v] = g01[v] + g23[v];
            // The feed gathers over all classes, while total is kept per class for the shelves.
            feed[v] += f01[v] + f23[v];
        }
        addWeighted<V>(sums[ear.runClass[r]].data() + begin + t, w, total, lastInRun);
        start = end;
    }
    addWeighted<V>(feedSum + begin + t, w, feed, lastInRun);
}

// Sums one ear of a set over samples [begin, begin + length) of the run into its class sums and its feed sum.
template <class Sums>
void addEar(const DelayLine& line, uint32_t first, const EarTaps& ear, int32_t begin, int32_t length,
            const double* weight, Sums& sums, double* feedSum,
            std::array<std::array<float, kEngineBlock + 2>, kRoomMaxTaps>& copies) {
    const int32_t taps = ear.runs > 0 ? ear.runEnd[ear.runs - 1] : 0;
    // Samples are read in pairs, so an odd length needs one readable sample more; its result is
    // dropped by addWeighted.
    const int32_t whole = (length + 1) & ~1;
    const float* spans[kRoomMaxTaps];
    const uint32_t mask = line.mask();
    const float* buffer = line.data();
    // Sample t of the run reads delay - 1 - t behind the newest.
    for (int32_t i = 0; i < taps; ++i) {
        // A delay of 1 reads the sample just written at the same position, so a delay of 0 would
        // read ahead of the input. The unsigned subtraction may wrap below zero and the mask
        // brings it back: with mask 1023, position 3 and delay 10 give 1018.
        const uint32_t start = (first + static_cast<uint32_t>(begin) + 1u - static_cast<uint32_t>(ear.delay[i])) & mask;
        if (start + static_cast<uint32_t>(whole) <= mask + 1) {
            spans[i] = buffer + start;
        } else {
            // The chunk code needs consecutive samples, so a span crossing the ring's end is
            // unrolled into the tap's own copy. The copies are reused by the next ear or set,
            // which is fine as each addEar call finishes with them before returning.
            for (int32_t t = 0; t < whole; ++t) copies[i][t] = buffer[(start + static_cast<uint32_t>(t)) & mask];
            spans[i] = copies[i].data();
        }
    }
    int32_t t = 0;
    // A length of 7 runs as 4 + 2 + 1, the last with its second lane masked off.
    for (; t + 4 <= length; t += 4) addEarChunk<2>(spans, ear, begin, t, true, weight, sums, feedSum);
    for (; t < length; t += 2) addEarChunk<1>(spans, ear, begin, t, t + 1 < length, weight, sums, feedSum);
}

}

void RoomEarlyReflections::addSet(const RoomTapSet& set, int32_t begin, int32_t length, const double* weight) {
    const EarTaps left{set.leftRuns, set.leftRunClass.data(), set.leftRunEnd.data(), set.leftDelay.data(),
                       set.leftLanes.data()};
    const EarTaps right{set.rightRuns, set.rightRunClass.data(), set.rightRunEnd.data(), set.rightDelay.data(),
                        set.rightLanes.data()};
    addEar(left_, work_.first, left, begin, length, weight, work_.sums[0], work_.feeds[0].data(), work_.copies);
    addEar(right_, work_.first, right, begin, length, weight, work_.sums[1], work_.feeds[1].data(), work_.copies);
}

// The whole input is written before a tap is read, so taps shorter than the run find their samples
// in the ring. n must be from 1 to kEngineBlock, the size of the work arrays.
void RoomEarlyReflections::processBlock(const double* inL, const double* inR, int32_t n, double* earlyL,
                                        double* earlyR, double* feedL, double* feedR) {
    RunWork& w = work_;
    w.first = left_.writeIndex();
    for (int32_t t = 0; t < n; ++t) {
        left_.write(static_cast<float>(inL[t]));
        right_.write(static_cast<float>(inR[t]));
    }

    // The crossfade sample by sample: which sets play at what weight, and which classes are filtered.
    for (int32_t t = 0; t < n; ++t) {
        // With a fade of 480 the weights go 1/480, 2/480 up to exactly 1 on the last sample, and
        // the two always add up to 1.
        const double x = fadePos_ >= 0 ? static_cast<double>(fadePos_ + 1) / fadeLength_ : 0.0;
        w.nextWeight[t] = x;
        w.currentWeight[t] = 1.0 - x;
        // The indices are stored before the step below can rotate them, because the sums are made
        // after this loop.
        w.currentSet[t] = current_;
        w.nextSet[t] = fadePos_ >= 0 ? next_ : -1;
        if (fadePos_ >= 0 && ++fadePos_ >= fadeLength_) {
            const int old = current_;
            current_ = next_;
            fadePos_ = -1;
            // The three indices stay a permutation of 0, 1, 2. From (0, 1, 2) as current, next,
            // queued, a finished fade gives (1, 0, 2), or (1, 2, 0) when a design waits, whose
            // fade starts on the next sample.
            if (queuedPending_) {
                next_ = queued_;
                queued_ = old;
                queuedPending_ = false;
                fadePos_ = 0;
            } else {
                next_ = old;
            }
        }
        // Taken after the rotation, so a fade's last sample already leaves out classes only the
        // old set uses; its weight there is 0.
        w.active[t] = sets_[current_].classMask | (fadePos_ >= 0 ? sets_[next_].classMask : 0u);
    }

    // Only classes some set uses are summed or read below, so only those sums need clearing.
    for (uint32_t m = sets_[0].classMask | sets_[1].classMask | sets_[2].classMask; m != 0; m &= m - 1) {
        const int k = std::countr_zero(m);
        std::fill_n(w.sums[0][k].begin(), n, 0.0);
        std::fill_n(w.sums[1][k].begin(), n, 0.0);
    }
    std::fill_n(w.feeds[0].begin(), n, 0.0);
    std::fill_n(w.feeds[1].begin(), n, 0.0);

    // Stretches of the run that play the same sets.
    for (int32_t begin = 0; begin < n;) {
        // A fade ending at sample 10 splits the run into 0..10 and 11..n - 1.
        int32_t end = begin + 1;
        while (end < n && w.currentSet[end] == w.currentSet[begin] && w.nextSet[end] == w.nextSet[begin]) ++end;
        addSet(sets_[w.currentSet[begin]], begin, end - begin, w.currentWeight.data());
        if (w.nextSet[begin] >= 0) addSet(sets_[w.nextSet[begin]], begin, end - begin, w.nextWeight.data());
        begin = end;
    }

    for (int32_t t = 0; t < n; ++t) {
        LanePair out{};
        for (uint32_t mask = w.active[t]; mask != 0; mask &= mask - 1) {
            const int k = std::countr_zero(mask);
            const LanePair x{w.sums[0][k][t], w.sums[1][k][t]};
            // Left and right share one stereo filter, one lane each. The shelves carry state, so
            // samples must pass in order.
            out += (flatClasses_ & (1u << k)) ? x : shelves_[k][1].tick(shelves_[k][0].tick(x));
        }
        earlyL[t] = out[0];
        earlyR[t] = out[1];
        feedY_ = feedY_ + (LanePair{w.feeds[0][t], w.feeds[1][t]} - feedY_) * feedK_;
        feedL[t] = feedY_[0];
        feedR[t] = feedY_[1];
    }
}

EarlyOutput RoomEarlyReflections::tick(double inL, double inR) {
    EarlyOutput out;
    processBlock(&inL, &inR, 1, &out.earlyL, &out.earlyR, &out.feedL, &out.feedR);
    return out;
}

// Compares exactly, so the smallest change counts. Decay and its multipliers come from the
// controls, not from the engine settings.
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
    // The first design ignores the cooldown. A change seen during the cooldown is not lost:
    // designSettings stays as it was, so a later call still finds the difference. The cooldown is
    // only set here; the caller counts it down.
    if (designDone && (roomCooldown > 0 || !roomDesignChanged(engineSettings, controls, designSettings)))
        return false;
    const RoomDesign design = RoomModel::build(engineSettings, model);
    const double decay = dampedDecay(controls);
    // Without blocks running there is nothing to fade from, so the set is swapped at once.
    unit.setTaps(design, decay, !(designDone && running));
    designSettings = engineSettings;
    // Replaces the copied decay fields with the control values, which are what roomDesignChanged
    // compares against next time.
    designSettings.decay = controls.decay;
    designSettings.lowMult = controls.lowMult;
    designSettings.highMult = controls.highMult;
    designDone = true;
    // 10 ms of control ticks.
    roomCooldown = std::max(static_cast<int32_t>(std::lround(ticksForSeconds(0.01, unit.sampleRate()))), 1);
    return true;
}

}
