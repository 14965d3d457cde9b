#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/constants.h"
#include "engine/simd.h"

namespace VbDsp {

inline constexpr double kButterworthQ = 0.7071067811865476;

struct BiquadCoefficients {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    bool operator==(const BiquadCoefficients&) const = default;
};

// One transposed direct form II step in place, x in and y out; T is a double or a vector of lanes with their own
// coefficients and states.
template <class T>
[[gnu::always_inline]] inline void biquadStep(T& x, const T& b0, const T& b1, const T& b2, const T& a1, const T& a2,
                                              T& z1, T& z2) {
    const T y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    x = y;
}

struct Biquad {
    BiquadCoefficients c;
    double z1 = 0.0, z2 = 0.0;

    double tick(double x) {
        biquadStep(x, c.b0, c.b1, c.b2, c.a1, c.a2, z1, z2);
        return x;
    }
    void reset() { z1 = z2 = 0.0; }
    void setCoefficients(const BiquadCoefficients& k) { c = k; }
};

// A biquad on two lanes at once, left in lane 0; each lane has its own coefficients and state.
struct StereoBiquad {
    Double2 b0{1.0, 1.0}, b1{}, b2{}, a1{}, a2{};
    Double2 z1{}, z2{};

    Double2 tick(Double2 x) {
        biquadStep(x, b0, b1, b2, a1, a2, z1, z2);
        return x;
    }
    void setCoefficients(const BiquadCoefficients& c) { setLanes(c, c); }
    void setLanes(const BiquadCoefficients& l, const BiquadCoefficients& r) {
        b0 = Double2{l.b0, r.b0};
        b1 = Double2{l.b1, r.b1};
        b2 = Double2{l.b2, r.b2};
        a1 = Double2{l.a1, r.a1};
        a2 = Double2{l.a2, r.a2};
    }
    void reset() { z1 = z2 = Double2{}; }
    // The two lanes taken from, and given back to, a left and a right Biquad.
    void takeFrom(const Biquad& l, const Biquad& r) {
        setLanes(l.c, r.c);
        z1 = Double2{l.z1, r.z1};
        z2 = Double2{l.z2, r.z2};
    }
    void giveBack(Biquad& l, Biquad& r) const {
        l.z1 = z1[0];
        r.z1 = z1[1];
        l.z2 = z2[0];
        r.z2 = z2[1];
    }
};

// n samples of two lanes through first, then second, in place, the states held in registers across the run.
inline void stereoCascade(StereoBiquad& first, StereoBiquad& second, double* xl, double* xr, int32_t n) {
    StereoBiquad a = first, b = second;
    for (int32_t j = 0; j < n; ++j) {
        const Double2 y = b.tick(a.tick(Double2{xl[j], xr[j]}));
        xl[j] = y[0];
        xr[j] = y[1];
    }
    first.z1 = a.z1;
    first.z2 = a.z2;
    second.z1 = b.z1;
    second.z2 = b.z2;
}
// Two cascaded biquads (the second may be null) on a left and a right channel at once, in place; each channel
// keeps its own filters and states, and every sample takes the same steps as Biquad::tick.
inline void stereoCascade(Biquad& l1, Biquad& r1, Biquad* l2, Biquad* r2, double* xl, double* xr, int32_t n) {
    StereoBiquad first, second;
    first.takeFrom(l1, r1);
    if (l2) second.takeFrom(*l2, *r2);
    for (int32_t j = 0; j < n; ++j) {
        Double2 y = first.tick(Double2{xl[j], xr[j]});
        if (l2) y = second.tick(y);
        xl[j] = y[0];
        xr[j] = y[1];
    }
    first.giveBack(l1, r1);
    if (l2) second.giveBack(*l2, *r2);
}

double clampFrequency(double f, double fs);
BiquadCoefficients designHighPass(double f, double q, double fs);
BiquadCoefficients designLowPass(double f, double q, double fs);
BiquadCoefficients designLowShelf(double f, double gainDb, double fs, double q);
BiquadCoefficients designHighShelf(double f, double gainDb, double fs, double q);

inline double onePoleCoefficient(double f, double fs) {
    return 1.0 - std::exp(-2.0 * kPi * std::max(1.0, f) / fs);
}

struct OnePole {
    double k = 1.0;
    double y = 0.0;
    double tick(double x) {
        y = y + (x - y) * k;
        return y;
    }
    void reset() { y = 0.0; }
};

}
