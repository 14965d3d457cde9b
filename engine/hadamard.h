#pragma once
#include "engine/simd.h"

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
    Double2 v[8];
    for (int i = 0; i < 8; i += 2) {
        Double2 p = loadu2(x + 2 * i), q = loadu2(x + 2 * i + 2);
        transpose2(p, q);
        Double2 s = p + q, d = p - q;
        transpose2(s, d);
        v[i] = s;
        v[i + 1] = d;
    }
    auto butterfly = [&](int i, int j) {
        const Double2 a = v[i], b = v[j];
        v[i] = a + b;
        v[j] = a - b;
    };
    for (int g = 0; g < 8; g += 2) butterfly(g, g + 1);
    for (int g = 0; g < 8; g += 4) {
        butterfly(g, g + 2);
        butterfly(g + 1, g + 3);
    }
    for (int g = 0; g < 4; ++g) butterfly(g, g + 4);
    for (int i = 0; i < 8; ++i) storeu2(x + 2 * i, v[i]);
}

}
