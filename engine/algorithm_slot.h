#pragma once
#include <array>
#include <cstdint>

#include "engine/convolver_handover.h"
#include "engine/early_reflections.h"
#include "engine/fdn_tank.h"
#include "engine/filters.h"
#include "engine/gated_reverb.h"
#include "engine/room_reflections.h"
#include "engine/settings.h"
#include "engine/shimmer_loop.h"
#include "engine/slot_controls.h"
#include "engine/spring_tank.h"

namespace VbDsp {

// The tank type an algorithm plays: Hall for Hall and Shimmer, Chamber, Room, and Plate for the rest.
TankType fdnTankTypeFor(int32_t algorithm);

// What carries a slot's sound.
enum class SlotMode : int32_t { kTank = 0, kSpring = 1, kGated = 2, kConvolution = 3 };

// The mode an algorithm plays in: Spring, Gated and Convolution their own, every other the FDN tank.
SlotMode slotModeFor(int32_t algorithm);

// One complete reverb instance: every unit an algorithm may need and the routing between them.
class AlgorithmSlot {
public:
    void prepare(double fs);
    void reset();
    // Units and routing for algorithm a; with roomDesigner a tank slot plays the Room Designer's reflections.
    void configure(int32_t a, bool roomDesigner);
    // The smoothed controls and the settings, every control tick.
    void applySettings(const SlotControls& c, const VbSettings& settings, RoomBuildContext& room);
    // The tank's tone correction onto the late output.
    void copyLateEq();
    // Peak energy in the loops since the last call, for the sleep check.
    double takeEnergy(const ConvolverHandover& convolvers);
    // n <= kEngineBlock samples inside one control period; eg and lg are the early and late gains per sample.
    void processBlock(const double* inL, const double* inR, int32_t n, const double* eg, const double* lg,
                      double* outL, double* outR, ConvolverHandover& convolvers);
    // The tanks' and pitch shifters' 256-bit paths where wide and the processor has them, else their 128-bit ones.
    void setWideVectors(bool wide);

    // The configured algorithm, -1 before the first configuration.
    int32_t algorithm() const { return algorithm_; }
    SlotMode mode() const { return mode_; }
    bool earlyOn() const { return earlyOn_; }
    bool roomEarly() const { return roomEarly_; }
    bool shimmerOn() const { return shimmerOn_; }
    // A room design was made since the slot was configured, from these settings.
    bool designDone() const { return designDone_; }
    const VbSettings& designSettings() const { return designSettings_; }
    const FdnTank& fdn() const { return fdn_; }
    const SpringTank& spring() const { return spring_; }
    const EarlyReflections& earlyReflections() const { return earlyReflections_; }
    const RoomEarlyReflections& roomEarlyReflections() const { return roomEarlyReflections_; }
    const ShimmerLoop& shimmerLoop() const { return shimmerLoop_; }

private:
    // The Room Designer's share of the per-tick settings: keeps the room design current.
    void applyRoomSettings(const VbSettings& settings, const SlotControls& controls, RoomBuildContext& room);
    void processTank(const double* inL, const double* inR, int32_t n, const double* eg, const double* lg,
                     double* outL, double* outR);
    void processSpring(const double* inL, const double* inR, int32_t n, const double* lg, double* outL,
                       double* outR);
    void processGated(const double* inL, const double* inR, int32_t n, const double* lg, double* outL,
                      double* outR);
    void processConvolution(const double* inL, const double* inR, int32_t n, const double* lg, double* outL,
                            double* outR, ConvolverHandover& convolvers);
    // The early part of a tank slot: the early output and the share that feeds the tank.
    void processEarly(const double* inL, const double* inR, int32_t n, double* earlyL, double* earlyR,
                      double* feedL, double* feedR);

    FdnTank fdn_;
    EarlyReflections earlyReflections_;
    // Left first and second, right first and second.
    std::array<Biquad, 4> lateEq_;
    int32_t algorithm_ = -1;
    bool earlyOn_ = false;
    SlotMode mode_ = SlotMode::kTank;
    bool roomEarly_ = false;
    bool shimmerOn_ = false;
    SpringTank spring_;
    GatedReverb gated_;
    RoomEarlyReflections roomEarlyReflections_;
    ShimmerLoop shimmerLoop_;
    bool designDone_ = false;
    VbSettings designSettings_;
};

}
