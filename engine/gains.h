#pragma once
#include <algorithm>
#include <cmath>

namespace VbDsp {

// One sample of a tank's freeze ramps: frozen, the frozen share rises to 1 and the input gain falls to 0; else back.
inline void stepFreezeRamps(bool freeze, double& frozenShare, double& inputGain, double frozenStep, double inputStep) {
    if (freeze) {
        frozenShare = std::min(frozenShare + frozenStep, 1.0);
        inputGain = std::max(inputGain - inputStep, 0.0);
    } else {
        frozenShare = std::max(frozenShare - frozenStep, 0.0);
        inputGain = std::min(inputGain + inputStep, 1.0);
    }
}

inline double dbToGainOrZero(double db) { return db > -59.999999999 ? std::pow(10.0, db / 20.0) : 0.0; }
inline double releaseCoefficient(double ms, double fs) { return ms > 0.0 ? std::exp(-1.0 / (ms * 0.001 * fs)) : 0.0; }

}
