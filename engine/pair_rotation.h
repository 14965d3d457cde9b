#pragma once
#include <cmath>

namespace VbDsp {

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
    rotationCos = std::cos(current);
    rotationSin = std::sin(current);
    const double step = (goal - current) / 32.0;
    stepCos = std::cos(step);
    stepSin = std::sin(step);
}

}
