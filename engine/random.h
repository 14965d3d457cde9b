/*
 * Xorshift generator of uniform numbers, and a smooth random curve that draws its points through
 * it; equal seeds repeat the same sequence.
 */
#pragma once
#include <cmath>
#include <cstdint>

#include "engine/constants.h"

namespace VbDsp {

struct XorShift32 {
    uint32_t state = 0x9E3779B9u;

    // Zero would stay zero through every shift and xor, so it is replaced.
    void seed(uint32_t s) { state = s ? s : 0x9E3779B9u; }
    uint32_t nextRaw() {
        uint32_t s = state;
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        state = s;
        return s;
    }
    // The top 24 bits, 0 to 16777215, map to -1 up to just below 1.
    double nextBipolar() { return static_cast<double>(nextRaw() >> 8) * (1.0 / 8388608.0) - 1.0; }
    double nextUnit() { return static_cast<double>(nextRaw() >> 8) * (1.0 / 16777216.0); }
};

// Raised-cosine interpolation between random points, one new point per cycle of rate.
struct SmoothRandom {
    uint32_t state = 0x9E3779B9u;
    double previous = 0.0;
    double target = 0.0;
    double phase = 0.0;

    void seed(uint32_t s);
    double next(double rate, double dt) {
        phase += rate * dt;
        // A long step draws one point per cycle passed: phase 2.2 draws two and leaves 0.2.
        while (phase >= 1.0) {
            previous = target;
            phase -= 1.0;
            target = bipolar();
        }
        return current();
    }
    double current() const { return previous + (target - previous) * (0.5 - 0.5 * std::cos(kPi * phase)); }

private:
    double bipolar() {
        XorShift32 r{state};
        const double v = r.nextBipolar();
        state = r.state;
        return v;
    }
};

}
