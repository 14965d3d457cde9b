#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/constants.h"
#include "engine/random.h"

namespace VbDsp {

// cos and sin of a small angle (|x| < 0.05) from their Taylor series, to within rounding.
inline void smallAngleCosSin(double x, double& c, double& s) {
    const double x2 = x * x;
    c = 1.0 - x2 * (1.0 / 2 - x2 * (1.0 / 24 - x2 * (1.0 / 720 - x2 * (1.0 / 40320))));
    s = x * (1.0 - x2 * (1.0 / 6 - x2 * (1.0 / 120 - x2 * (1.0 / 5040 - x2 * (1.0 / 362880)))));
}

// Aims one line pair's plane rotation at goal radians, in place of the updated angle and per-sample step. With
// snap the rotation jumps there; otherwise it is renormalised and the step reaches the goal after one control tick.
inline void steerRotation(double goal, bool snap, double& rotationCos, double& rotationSin, double& stepCos,
                          double& stepSin) {
    if (snap) {
        rotationCos = std::cos(goal);
        rotationSin = std::sin(goal);
        stepCos = 1.0;
        stepSin = 0.0;
        return;
    }
    const double current = std::atan2(rotationSin, rotationCos);
    // The unit vector at the current angle: the rotation divided by its length.
    const double length = std::sqrt(rotationCos * rotationCos + rotationSin * rotationSin);
    if (length > 0.5 && length < 2.0) {
        rotationCos /= length;
        rotationSin /= length;
    } else {
        rotationCos = std::cos(current);
        rotationSin = std::sin(current);
    }
    const double step = (goal - current) / kEngineBlock;
    if (std::abs(step) < 0.05) {
        smallAngleCosSin(step, stepCos, stepSin);
    } else {
        stepCos = std::cos(step);
        stepSin = std::sin(step);
    }
}

// Rotation depth in radians for the modulation controls: full depth up to 0.5 Hz, falling as rate^-1.5 above.
inline double rotationDepth(double modDepth, double modRate) {
    const double rate = std::clamp(modRate, 0.01, 10.0);
    return 0.35 * std::clamp(modDepth, 0.0, 1.0) * (rate > 0.5 ? std::pow(0.5 / rate, 1.5) : 1.0);
}

// The plane rotations of N line pairs, each pair steered by its own smooth random modulator.
template <int N>
struct PairRotations {
    std::array<SmoothRandom, N> modulators;
    alignas(16) std::array<double, N> cosine{};
    alignas(16) std::array<double, N> sine{};
    alignas(16) std::array<double, N> stepCosine{};
    alignas(16) std::array<double, N> stepSine{};
    // The modulation controls the depth was last computed for.
    double depthInputs[2] = {std::nan(""), std::nan("")};
    double depth = 0.0;

    PairRotations() {
        cosine.fill(1.0);
        stepCosine.fill(1.0);
    }
    // Identity rotations; modulator k seeded with seedBase + 7919 k.
    void reset(uint32_t seedBase) {
        for (int k = 0; k < N; ++k) {
            modulators[k].seed(seedBase + 7919u * static_cast<uint32_t>(k));
            cosine[k] = 1.0;
            sine[k] = 0.0;
            stepCosine[k] = 1.0;
            stepSine[k] = 0.0;
        }
    }
    // One control update dt seconds long: every pair aims at its modulator's next value times the depth.
    void steer(double modDepth, double modRate, double dt, bool snap) {
        if (modDepth != depthInputs[0] || modRate != depthInputs[1]) {
            depthInputs[0] = modDepth;
            depthInputs[1] = modRate;
            depth = rotationDepth(modDepth, modRate);
        }
        const double rate = std::clamp(modRate, 0.01, 10.0);
        for (int k = 0; k < N; ++k)
            steerRotation(modulators[k].next(rate, dt) * depth, snap, cosine[k], sine[k], stepCosine[k], stepSine[k]);
    }
};

}
