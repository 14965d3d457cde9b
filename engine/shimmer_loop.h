#pragma once
#include <array>
#include <cstdint>

#include "engine/delay_line.h"
#include "engine/fdn_tank.h"
#include "engine/filters.h"
#include "engine/pitch_shifter.h"
#include "engine/slot_controls.h"

namespace VbDsp {

inline constexpr double kShimmerAllpassMs[2][3] = {{7.1, 11.3, 16.9}, {7.9, 12.1, 17.7}};

// Pitch ratio of the shimmer loop for a Shimmer Pitch index; unknown indices shift one octave up.
double shimmerPitchRatio(int32_t pitchIndex);

// The shimmer loop of a slot: the tank's late output high-passed, pitch-shifted, low-passed and diffused, then
// fed back into the tank's input one sample later.
struct ShimmerLoop {
    double sampleRate = 48000.0;
    // Left, right.
    std::array<PitchShifter, 2> pitchShifters;
    std::array<Biquad, 2> shimmerHighPass;
    std::array<Biquad, 2> shimmerLowPass;
    // Left 1..3, right 1..3.
    std::array<Allpass, 6> shimmerAllpasses;
    std::array<double, 2> shimmerFeedback{};
    double shimmerAmount = 0.0;

    void prepare(double fs);
    void reset();
    // Pitch, allpasses and feedback amount, every control tick; loopLengths are the tank's loops in samples.
    void applySettings(int32_t pitchIndex, double shimmer, const SlotControls& c,
                       const std::array<double, kFdnLines>& loopLengths);
    // The loop over m <= kEngineBlock late samples; adds its output, one sample late, to the tank's feed.
    void process(const double* lateL, const double* lateR, int32_t m, double* feedL, double* feedR);
    void setWideVectors(bool wide) {
        for (auto& p : pitchShifters) p.setWideVectors(wide);
    }
    double feedbackEnergy() const {
        return shimmerFeedback[0] * shimmerFeedback[0] + shimmerFeedback[1] * shimmerFeedback[1];
    }
};

}
