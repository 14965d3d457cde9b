#pragma once
#include <array>
#include <cstdint>

#include "engine/constants.h"
#include "engine/delay_line.h"
#include "engine/early_reflections.h"
#include "engine/filters.h"
#include "engine/room_design.h"
#include "engine/settings.h"
#include "engine/slot_controls.h"

namespace VbDsp {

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
    // A tap's gain and feed, each in both lanes, for two samples at a time.
    std::array<std::array<LanePair, 2>, kRoomMaxTaps> leftLanes{};
    std::array<std::array<LanePair, 2>, kRoomMaxTaps> rightLanes{};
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
    // A run of 1..kEngineBlock samples; the tap sets hold for the run, the crossfade moves on per sample.
    void processBlock(const double* inL, const double* inR, int32_t n, double* earlyL, double* earlyR, double* feedL,
                      double* feedR);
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
    void addSet(const RoomTapSet& set, int32_t begin, int32_t length, const double* weight);

    // Per-run work: class sums and feed sums per ear, the crossfade's weights and the tap spans that wrap.
    struct RunWork {
        std::array<std::array<std::array<double, kEngineBlock + 2>, kRoomClassCount>, 2> sums{};
        std::array<std::array<double, kEngineBlock + 2>, 2> feeds{};
        std::array<double, kEngineBlock + 2> nextWeight{}, currentWeight{};
        std::array<int32_t, kEngineBlock> currentSet{}, nextSet{};  // -1: no fade
        std::array<uint32_t, kEngineBlock> active{};  // classes filtered at each sample
        std::array<std::array<float, kEngineBlock + 2>, kRoomMaxTaps> copies{};
        uint32_t first = 0;  // ring position of the run's first sample
    };

    double sampleRate_ = 48000.0;
    DelayLine left_;
    DelayLine right_;
    int32_t maxDelay_ = 36004;
    std::array<std::array<StereoBiquad, 2>, kRoomClassCount> shelves_{};  // class, low/high
    uint32_t flatClasses_ = 0;  // shelf pairs that pass their input unchanged, bit for bit
    LanePair feedK_{1.0, 1.0};  // the feed's one-pole per ear
    LanePair feedY_{};
    RunWork work_{};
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

// The engine's Room Designer state that a slot's rebuild shares: the work object (null before the first
// prepare), the rebuild cooldown in control ticks, and whether blocks have run since the last reset.
struct RoomBuildContext {
    RoomModel* model;
    int32_t& cooldown;
    bool running;
};

}
