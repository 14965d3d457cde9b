#pragma once
#include <emmintrin.h>

namespace VbDsp {

// Unnormalized fast Walsh-Hadamard transforms, Sylvester order.
inline void hadamard8(double* x) {
    for (int h = 1; h < 8; h <<= 1)
        for (int i = 0; i < 8; i += 2 * h)
            for (int j = i; j < i + h; ++j) {
                const double a = x[j], b = x[j + h];
                x[j] = a + b;
                x[j + h] = a - b;
            }
}
// Stage by stage in pairs of lanes; the sums and differences are the same as one butterfly at a time.
inline void hadamard16(double* x) {
    __m128d v[8];
    for (int i = 0; i < 8; i += 2) {
        const __m128d a = _mm_loadu_pd(x + 2 * i), b = _mm_loadu_pd(x + 2 * i + 2);
        const __m128d p = _mm_unpacklo_pd(a, b), q = _mm_unpackhi_pd(a, b);
        const __m128d s = _mm_add_pd(p, q), d = _mm_sub_pd(p, q);
        v[i] = _mm_unpacklo_pd(s, d);
        v[i + 1] = _mm_unpackhi_pd(s, d);
    }
    auto butterfly = [&](int i, int j) {
        const __m128d a = v[i], b = v[j];
        v[i] = _mm_add_pd(a, b);
        v[j] = _mm_sub_pd(a, b);
    };
    for (int g = 0; g < 8; g += 2) butterfly(g, g + 1);
    for (int g = 0; g < 8; g += 4) {
        butterfly(g, g + 2);
        butterfly(g + 1, g + 3);
    }
    for (int g = 0; g < 4; ++g) butterfly(g, g + 4);
    for (int i = 0; i < 8; ++i) _mm_storeu_pd(x + 2 * i, v[i]);
}

}
