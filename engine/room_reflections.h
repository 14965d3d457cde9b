#pragma once
#include <array>
#include <cstdint>

#include "engine/dsp.h"
#include "engine/early_reflections.h"
#include "engine/room_design.h"
#include "engine/settings.h"
#include "engine/slot_controls.h"

namespace VbDsp {

// A tap's output and feed weight side by side, so that one sample meets both in one vector multiply.
using RoomWeightPair = double __attribute__((vector_size(16)));

// What the audio path plays of one design. Each ear's taps are grouped by class (ascending, stable), so that
// a class is summed over one run of taps.
struct RoomTapSet {
    int32_t leftCount = 0;
    int32_t rightCount = 0;
    std::array<int32_t, kRoomMaxTaps> leftDelay{};  // samples
    std::array<int32_t, kRoomMaxTaps> rightDelay{};
    std::array<double, kRoomMaxTaps> leftGain{};
    std::array<double, kRoomMaxTaps> rightGain{};
    std::array<double, kRoomMaxTaps> leftFeed{};  // gains after decaying for their own delay
    std::array<double, kRoomMaxTaps> rightFeed{};
    std::array<int32_t, kRoomMaxTaps> leftClass{};
    std::array<int32_t, kRoomMaxTaps> rightClass{};
    uint32_t classMask = 0;
    std::array<RoomWeightPair, kRoomMaxTaps> leftWeights{};  // {gain, feed}
    std::array<RoomWeightPair, kRoomMaxTaps> rightWeights{};
    int32_t leftRuns = 0;
    int32_t rightRuns = 0;
    std::array<int32_t, kRoomClassCount> leftRunClass{};
    std::array<int32_t, kRoomClassCount> rightRunClass{};
    std::array<int32_t, kRoomClassCount> leftRunEnd{};  // one past the run's last tap
    std::array<int32_t, kRoomClassCount> rightRunEnd{};
};

// The Room Designer's early reflections: three preallocated tap sets switched by a linear crossfade.
class RoomEarlyReflections {
public:
    void prepare(double fs);
    void reset();
    EarlyOutput tick(double inL, double inR);
    void setTaps(const RoomDesign& design, double decaySeconds, bool immediate);
    void buildRoomTapSet(RoomTapSet& target, const RoomDesign& design, double decaySeconds) const;

    double sampleRate() const { return sampleRate_; }
    int32_t maxDelay() const { return maxDelay_; }
    int32_t fadeLength() const { return fadeLength_; }
    int32_t fadePos() const { return fadePos_; }
    bool hasTaps() const { return hasTaps_; }
    bool queuedPending() const { return queuedPending_; }
    const RoomTapSet& current() const { return sets_[current_]; }
    const RoomTapSet& next() const { return sets_[next_]; }
    const RoomTapSet& queued() const { return sets_[queued_]; }

private:
    void addSet(const RoomTapSet& set, double weight, double* sumL, double* sumR, double& feedL, double& feedR) const;

    double sampleRate_ = 48000.0;
    DelayLine left_;
    DelayLine right_;
    int32_t maxDelay_ = 36004;
    std::array<std::array<std::array<Biquad, 2>, kRoomClassCount>, 2> shelves_{};  // ear, class, low/high
    uint32_t flatClasses_ = 0;  // shelf pairs that pass their input unchanged, bit for bit
    OnePole feedFilterL_;
    OnePole feedFilterR_;
    std::array<RoomTapSet, 3> sets_{};
    int current_ = 0;  // sets are swapped by index when a crossfade ends
    int next_ = 1;
    int queued_ = 2;
    bool hasTaps_ = false;
    bool queuedPending_ = false;
    int32_t fadePos_ = -1;
    int32_t fadeLength_ = 480;
};

// True when the room fields or the decay controls differ from those of the last design.
bool roomDesignChanged(const VbSettings& engineSettings, const SlotControls& controls,
                       const VbSettings& designSettings);

// Builds and installs a new design when one is due; returns true when it built. Audio thread; allocates nothing.
bool refreshRoomDesign(RoomEarlyReflections& unit, bool& designDone, VbSettings& designSettings,
                       const VbSettings& engineSettings, const SlotControls& controls, RoomModel& model,
                       int32_t& roomCooldown, bool running);

class ReverbEngine;
struct AlgorithmSlot;

// The Room Designer's share of a slot's per-tick settings: keeps the slot's room design current.
void applyRoomSettings(ReverbEngine& engine, AlgorithmSlot& slot, const SlotControls& controls);

}
