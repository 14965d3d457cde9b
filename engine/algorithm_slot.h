#pragma once
#include <array>
#include <cstdint>

#include "engine/delay_line.h"
#include "engine/early_reflections.h"
#include "engine/fdn_tank.h"
#include "engine/filters.h"
#include "engine/gated_reverb.h"
#include "engine/pitch_shifter.h"
#include "engine/room_reflections.h"
#include "engine/settings.h"
#include "engine/slot_controls.h"
#include "engine/spring_tank.h"

namespace VbDsp {

inline constexpr double kShimmerAllpassMs[2][3] = {{7.1, 11.3, 16.9}, {7.9, 12.1, 17.7}};

// Pitch ratio of the shimmer loop for a Shimmer Pitch index; unknown indices shift one octave up.
double shimmerPitchRatio(int32_t pitchIndex);

// The tank type an algorithm plays: Hall for Hall and Shimmer, Chamber, Room, and Plate for the rest.
TankType fdnTankTypeFor(int32_t algorithm);

// What carries a slot's sound; the numbers are the ones the slot has always used.
enum class SlotMode : int32_t { kTank = 0, kSpring = 1, kGated = 2, kConvolution = 3 };

// The mode an algorithm plays in: Spring, Gated and Convolution their own, every other the FDN tank.
SlotMode slotModeFor(int32_t algorithm);

// One complete reverb instance: every unit an algorithm may need and the routing between them.
struct AlgorithmSlot {
    FdnTank fdn;
    EarlyReflections earlyReflections;
    // Left first and second, right first and second.
    std::array<Biquad, 4> lateEq;
    int32_t algorithm = -1;
    bool earlyOn = false;
    SlotMode mode = SlotMode::kTank;
    bool roomEarly = false;
    bool shimmerOn = false;
    SpringTank spring;
    // Left, right.
    std::array<PitchShifter, 2> pitchShifters;
    GatedReverb gated;
    RoomEarlyReflections roomEarlyReflections;
    std::array<Biquad, 2> shimmerHighPass;
    std::array<Biquad, 2> shimmerLowPass;
    // Left 1..3, right 1..3.
    std::array<Allpass, 6> shimmerAllpasses;
    std::array<double, 2> shimmerFeedback{};
    double shimmerAmount = 0.0;
    bool designDone = false;
    VbSettings designSettings;
};

}
