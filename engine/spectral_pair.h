#pragma once
#include <cstdint>

#include "engine/fft.h"

namespace VbDsp {

// Two products over one pass of an n-float unordered spectrum, the group kernel taking `Group` floats of one product
// at a time. DC and Nyquist (first real and first imaginary place) multiply as real numbers, as PFFFT's own kernel
// does.
template <int32_t Group, class Kernel>
[[gnu::always_inline]] inline void accumulateSpectralPair(int32_t n, const SpectralProduct& p, const SpectralProduct& q,
                                                          float scale, Kernel kernel) {
    const float dcP = p.ab[0] + p.a[0] * p.b[0] * scale, nyquistP = p.ab[4] + p.a[4] * p.b[4] * scale;
    const float dcQ = q.ab[0] + q.a[0] * q.b[0] * scale, nyquistQ = q.ab[4] + q.a[4] * q.b[4] * scale;
    const float *pa = p.a, *pb = p.b, *qa = q.a, *qb = q.b;
    float *pab = p.ab, *qab = q.ab;
    for (int32_t i = 0; i < n; i += Group) {
        kernel(pa, pb, pab, i);
        kernel(qa, qb, qab, i);
    }
    p.ab[0] = dcP, p.ab[4] = nyquistP;
    q.ab[0] = dcQ, q.ab[4] = nyquistQ;
}

}
