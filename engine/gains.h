#pragma once
#include <algorithm>
#include <cmath>

namespace VbDsp {

// A tank's freeze ramps: frozen, the input gain falls to 0 over 20 ms and the frozen share (the part of the loop
// that bypasses the damping) rises to 1 over 50 ms; unfrozen, both go back.
struct FreezeRamps {
    double inputGain = 1.0;
    double frozenShare = 0.0;
    double inputStep = 0.0;
    double frozenStep = 0.0;

    void setRate(double fs) {
        inputStep = 50.0 / fs;
        frozenStep = 20.0 / fs;
    }
    // Both ramps at their ends at once.
    void settle(bool freeze) {
        frozenShare = freeze ? 1.0 : 0.0;
        inputGain = freeze ? 0.0 : 1.0;
    }
    // One sample.
    void step(bool freeze) {
        if (freeze) {
            frozenShare = std::min(frozenShare + frozenStep, 1.0);
            inputGain = std::max(inputGain - inputStep, 0.0);
        } else {
            frozenShare = std::max(frozenShare - frozenStep, 0.0);
            inputGain = std::min(inputGain + inputStep, 1.0);
        }
    }
};

// The largest energy added since it was last taken, for the engine's sleep check.
struct EnergyPeak {
    double value = 0.0;
    void add(double energy) { value = std::max(value, energy); }
    double take() {
        const double e = value;
        value = 0.0;
        return e;
    }
};

inline double dbToGainOrZero(double db) { return db > -59.999999999 ? std::pow(10.0, db / 20.0) : 0.0; }
inline double releaseCoefficient(double ms, double fs) { return ms > 0.0 ? std::exp(-1.0 / (ms * 0.001 * fs)) : 0.0; }

}
