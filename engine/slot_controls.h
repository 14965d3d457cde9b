#pragma once
#include <algorithm>

namespace VbDsp {

// Smoothed control values the engine hands to an algorithm slot every control tick.
struct SlotControls {
    double decay = 1.8;
    double lowMult = 1.0;
    double lowFreq = 300.0;
    double highMult = 0.6;
    double highFreq = 4500.0;
    double size = 0.5;
    double diffusion = 0.75;
    double modDepth = 0.3;
    double modRate = 0.5;
    bool freeze = false;
};

// The shortest band decay time, at most the mid one; for SlotControls and LoopBands alike.
template <class Controls>
double dampedDecay(const Controls& c) {
    return c.decay * std::min({c.lowMult, c.highMult, 1.0});
}

}
