#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

#include "engine/constants.h"

namespace VbDsp {

inline constexpr double kButterworthQ = 0.7071067811865476;

struct BiquadCoefficients {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    bool operator==(const BiquadCoefficients&) const = default;
};

// Transposed direct form II.
struct Biquad {
    BiquadCoefficients c;
    double z1 = 0.0, z2 = 0.0;

    double tick(double x) {
        const double y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }
    void reset() { z1 = z2 = 0.0; }
    void setCoefficients(const BiquadCoefficients& k) { c = k; }
};

// Two cascaded biquads (the second may be null) on a left and a right channel at once, in place; each channel
// keeps its own filters and states, and every sample takes the same steps as Biquad::tick.
inline void stereoCascade(Biquad& l1, Biquad& r1, Biquad* l2, Biquad* r2, double* xl, double* xr, int32_t n) {
    auto coefficients = [](const Biquad& l, const Biquad& r, __m128d* k) {
        k[0] = _mm_set_pd(r.c.b0, l.c.b0);
        k[1] = _mm_set_pd(r.c.b1, l.c.b1);
        k[2] = _mm_set_pd(r.c.b2, l.c.b2);
        k[3] = _mm_set_pd(r.c.a1, l.c.a1);
        k[4] = _mm_set_pd(r.c.a2, l.c.a2);
    };
    __m128d k1[5], k2[5];
    coefficients(l1, r1, k1);
    __m128d z11 = _mm_set_pd(r1.z1, l1.z1), z12 = _mm_set_pd(r1.z2, l1.z2), z21 = _mm_setzero_pd(),
            z22 = _mm_setzero_pd();
    if (l2) {
        coefficients(*l2, *r2, k2);
        z21 = _mm_set_pd(r2->z1, l2->z1);
        z22 = _mm_set_pd(r2->z2, l2->z2);
    }
    for (int32_t j = 0; j < n; ++j) {
        const __m128d x = _mm_set_pd(xr[j], xl[j]);
        __m128d y = _mm_add_pd(_mm_mul_pd(k1[0], x), z11);
        z11 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(k1[1], x), _mm_mul_pd(k1[3], y)), z12);
        z12 = _mm_sub_pd(_mm_mul_pd(k1[2], x), _mm_mul_pd(k1[4], y));
        if (l2) {
            const __m128d u = y;
            y = _mm_add_pd(_mm_mul_pd(k2[0], u), z21);
            z21 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(k2[1], u), _mm_mul_pd(k2[3], y)), z22);
            z22 = _mm_sub_pd(_mm_mul_pd(k2[2], u), _mm_mul_pd(k2[4], y));
        }
        _mm_storel_pd(xl + j, y);
        _mm_storeh_pd(xr + j, y);
    }
    auto store = [](Biquad& l, Biquad& r, __m128d z1, __m128d z2) {
        _mm_storel_pd(&l.z1, z1);
        _mm_storeh_pd(&r.z1, z1);
        _mm_storel_pd(&l.z2, z2);
        _mm_storeh_pd(&r.z2, z2);
    };
    store(l1, r1, z11, z12);
    if (l2) store(*l2, *r2, z21, z22);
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
