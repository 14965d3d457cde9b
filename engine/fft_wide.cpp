#include <immintrin.h>

#include "engine/fft.h"
#include "engine/simd.h"
#include "engine/spectral_pair.h"

// PFFFT's unordered real spectrum is a run of 8-float groups, four real parts then the four matching imaginary
// parts; the first group carries DC in its first real and Nyquist in its first imaginary place, which multiply
// as two real numbers.
namespace VbDsp {

bool fftWideKernelsAvailable() { return cpuFeatures().avx2 && cpuFeatures().fma; }

namespace {

// ab += a * b * scale for the two groups at i, real parts of both in one register, imaginary parts in another.
__attribute__((target("avx2,fma"), always_inline)) inline void convolveAccumulate16(const float* a, const float* b,
                                                                                     float* ab, int32_t i, __m256 k) {
    const __m256 a0 = _mm256_load_ps(a + i), a1 = _mm256_load_ps(a + i + 8);
    const __m256 b0 = _mm256_load_ps(b + i), b1 = _mm256_load_ps(b + i + 8);
    const __m256 c0 = _mm256_load_ps(ab + i), c1 = _mm256_load_ps(ab + i + 8);
    const __m256 ar = _mm256_permute2f128_ps(a0, a1, 0x20), ai = _mm256_permute2f128_ps(a0, a1, 0x31);
    const __m256 br = _mm256_permute2f128_ps(b0, b1, 0x20), bi = _mm256_permute2f128_ps(b0, b1, 0x31);
    const __m256 cr = _mm256_permute2f128_ps(c0, c1, 0x20), ci = _mm256_permute2f128_ps(c0, c1, 0x31);
    const __m256 re = _mm256_fmsub_ps(ar, br, _mm256_mul_ps(ai, bi));
    const __m256 im = _mm256_fmadd_ps(ai, br, _mm256_mul_ps(ar, bi));
    const __m256 sr = _mm256_fmadd_ps(re, k, cr), si = _mm256_fmadd_ps(im, k, ci);
    _mm256_store_ps(ab + i, _mm256_permute2f128_ps(sr, si, 0x20));
    _mm256_store_ps(ab + i + 8, _mm256_permute2f128_ps(sr, si, 0x31));
}

}

__attribute__((target("avx2,fma"))) void fftConvolveAccumulateWide(const FftSetup& setup, const float* a,
                                                                    const float* b, float* ab, float scale) {
    const int32_t n = setup.size();
    const float dc = ab[0] + a[0] * b[0] * scale;
    const float nyquist = ab[4] + a[4] * b[4] * scale;
    const __m256 k = _mm256_set1_ps(scale);
    for (int32_t i = 0; i < n; i += 16) convolveAccumulate16(a, b, ab, i, k);
    ab[0] = dc;
    ab[4] = nyquist;
}

// Both products in one pass, so a spectrum the two share is read from memory once.
__attribute__((target("avx2,fma"))) void fftConvolveAccumulatePairWide(const FftSetup& setup, const SpectralProduct& p,
                                                                        const SpectralProduct& q, float scale) {
    const __m256 k = _mm256_set1_ps(scale);
    accumulateSpectralPair<16>(setup.size(), p, q, scale,
                               [k](const float* a, const float* b, float* ab, int32_t i)
                                   __attribute__((target("avx2,fma"))) { convolveAccumulate16(a, b, ab, i, k); });
}

}
