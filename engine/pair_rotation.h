#pragma once
#include <cmath>

namespace VbDsp {

// cos and sin of a small angle (|x| < 0.05) from their Taylor series, to within rounding.
inline void smallAngleCosSin(double x, double& c, double& s) {
    const double x2 = x * x;
    c = 1.0 - x2 * (1.0 / 2 - x2 * (1.0 / 24 - x2 * (1.0 / 720 - x2 * (1.0 / 40320))));
    s = x * (1.0 - x2 * (1.0 / 6 - x2 * (1.0 / 120 - x2 * (1.0 / 5040 - x2 * (1.0 / 362880)))));
}

// Aims one line pair's plane rotation at goal radians, in place of the updated angle and per-sample step. With
// snap the rotation jumps there; otherwise it is renormalised and the step reaches the goal after 32 samples.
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
    const double step = (goal - current) / 32.0;
    if (std::abs(step) < 0.05) {
        smallAngleCosSin(step, stepCos, stepSin);
    } else {
        stepCos = std::cos(step);
        stepSin = std::sin(step);
    }
}

}
