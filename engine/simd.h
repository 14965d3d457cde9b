#pragma once
#include <immintrin.h>

#include <cstdint>

// The engine's vector idiom: GCC vector types with plain arithmetic, so one expression serves one lane or many
// and every lane takes the same IEEE steps as the scalar code. Loads, stores, conversions and lane moves that
// arithmetic cannot spell are the small helpers below; the engine uses intrinsics nowhere else but in its FFT's
// fused kernels (fft_wide.cpp).
namespace VbDsp {

// What the processor offers beyond SSE2, asked once; units choose their vector path from it in prepare.
struct CpuFeatures {
    bool avx2 = false;
    bool fma = false;
};
inline const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = [] {
        __builtin_cpu_init();
        return CpuFeatures{__builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("fma") != 0};
    }();
    return features;
}

// Two doubles side by side: either two lanes of one sample or two samples of one lane.
using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));
using Float4 = float __attribute__((vector_size(16)));
using Int32x4 = int32_t __attribute__((vector_size(16)));
// Lane masks of Double2: all ones or all zeros.
using Mask2 = long long __attribute__((vector_size(16)));

// W doubles side by side (a dependent vector_size is not taken reliably, hence the specialisations).
template <int W>
struct DoubleVector;
template <>
struct DoubleVector<2> {
    using type = Double2;
};
template <>
struct DoubleVector<4> {
    using type = Double4;
};

// Loads and stores of two doubles, from 16-byte aligned memory or from anywhere (u); one lane alone.
[[gnu::always_inline]] inline Double2 load2(const double* p) { return _mm_load_pd(p); }
[[gnu::always_inline]] inline Double2 loadu2(const double* p) { return _mm_loadu_pd(p); }
[[gnu::always_inline]] inline void store2(double* p, Double2 v) { _mm_store_pd(p, v); }
[[gnu::always_inline]] inline void storeu2(double* p, Double2 v) { _mm_storeu_pd(p, v); }
[[gnu::always_inline]] inline void storeLow(double* p, Double2 v) { _mm_storel_pd(p, v); }
[[gnu::always_inline]] inline void storeHigh(double* p, Double2 v) { _mm_storeh_pd(p, v); }
[[gnu::always_inline]] inline Double2 splat2(double x) { return _mm_set1_pd(x); }

// The 2 x 2 transpose: a, b become (a0, b0), (a1, b1).
[[gnu::always_inline]] inline void transpose2(Double2& a, Double2& b) {
    const Double2 low = _mm_unpacklo_pd(a, b);
    b = _mm_unpackhi_pd(a, b);
    a = low;
}

// acc + v or acc - v, for sums whose signs are fixed where they are written.
[[gnu::always_inline]] inline Double2 addOrSubtract(Double2 acc, Double2 v, bool add) { return add ? acc + v : acc - v; }

// Floats to doubles and back: two floats at p; four at p as two pairs; four doubles stored as four floats at p.
[[gnu::always_inline]] inline Double2 widen2(const float* p) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
[[gnu::always_inline]] inline void widen4(const float* p, Double2& low, Double2& high) {
    const __m128 x = _mm_loadu_ps(p);
    low = _mm_cvtps_pd(x);
    high = _mm_cvtps_pd(_mm_movehl_ps(x, x));
}
// 2V floats at p as V pairs of doubles; V is 1 or even.
template <int V>
[[gnu::always_inline]] inline void widenFloats(const float* p, Double2* out) {
    if constexpr (V == 1) {
        out[0] = widen2(p);
    } else {
        for (int v = 0; v < V; v += 2) widen4(p + 2 * v, out[v], out[v + 1]);
    }
}
[[gnu::always_inline]] inline void narrow4(float* p, Double2 low, Double2 high) {
    _mm_storeu_ps(p, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
}
// Lanes 0 and 2, and lanes 1 and 3, of interleaved pairs (the real and the imaginary parts of two complex values),
// as doubles; and their inverse, re and im interleaved as floats.
[[gnu::always_inline]] inline Double2 widenEvenLanes(Float4 v) {
    return _mm_cvtps_pd(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 0, 2, 0)));
}
[[gnu::always_inline]] inline Double2 widenOddLanes(Float4 v) {
    return _mm_cvtps_pd(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 3, 1)));
}
[[gnu::always_inline]] inline Float4 narrowInterleaved(Double2 re, Double2 im) {
    return _mm_unpacklo_ps(_mm_cvtpd_ps(re), _mm_cvtpd_ps(im));
}

// Truncation to int32 in lanes 0 and 1 (2 and 3 zero), and back.
[[gnu::always_inline]] inline Int32x4 truncateToInt32(Double2 x) { return Int32x4(_mm_cvttpd_epi32(x)); }
[[gnu::always_inline]] inline Double2 int32ToDouble(Int32x4 i) { return _mm_cvtepi32_pd(__m128i(i)); }
// Lanes 0 and 1 of an int32 mask widened to the two lanes of a Mask2.
[[gnu::always_inline]] inline Mask2 widenMask(Int32x4 m) { return Mask2(__builtin_shufflevector(m, m, 0, 0, 1, 1)); }

// Lane by lane: the root; a > b ? a : b; a < b ? a : b; mask ? a : b, bitwise (without SSE4.1's blend GCC may pick
// the lanes with branches).
[[gnu::always_inline]] inline Double2 sqrt2(Double2 v) { return _mm_sqrt_pd(v); }
[[gnu::always_inline]] inline Double2 max2(Double2 a, Double2 b) { return _mm_max_pd(a, b); }
[[gnu::always_inline]] inline Double2 min2(Double2 a, Double2 b) { return _mm_min_pd(a, b); }
[[gnu::always_inline]] inline Double2 select2(Mask2 mask, Double2 a, Double2 b) {
    const __m128d m = __m128d(mask);
    return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
}

// Four doubles, for functions built for AVX2 (and FMA): unaligned loads and stores, one value in every lane, the
// root, and a * b + c rounded once.
[[gnu::always_inline, gnu::target("avx")]] inline Double4 loadu4(const double* p) { return _mm256_loadu_pd(p); }
[[gnu::always_inline, gnu::target("avx")]] inline void storeu4(double* p, Double4 v) { _mm256_storeu_pd(p, v); }
[[gnu::always_inline, gnu::target("avx")]] inline Double4 broadcast4(const double* p) {
    return _mm256_broadcast_sd(p);
}
[[gnu::always_inline, gnu::target("avx")]] inline Double4 sqrt4(Double4 v) { return _mm256_sqrt_pd(v); }
[[gnu::always_inline, gnu::target("avx2,fma")]] inline Double4 fusedMultiplyAdd4(Double4 a, Double4 b, Double4 c) {
    return _mm256_fmadd_pd(a, b, c);
}

// The SSE control and status register (flush-to-zero, denormals-are-zero, rounding).
inline uint32_t readMxcsr() { return _mm_getcsr(); }
inline void writeMxcsr(uint32_t value) { _mm_setcsr(value); }

}
