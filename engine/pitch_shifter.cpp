#include "engine/pitch_shifter.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/constants.h"
#include "engine/fft.h"

namespace VbDsp {

namespace {

constexpr double kTwoPi = 2.0 * kPi;

// Two bins at a time in SSE2 doubles; branch-free so that random phases cost no mispredictions.
inline __m128d select(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

inline __m128d floorOf(__m128d x) {
    const __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(x));
    return _mm_sub_pd(t, _mm_and_pd(_mm_cmpgt_pd(t, x), _mm_set1_pd(1.0)));
}

// Four-quadrant arctangent within 3e-10 rad: octant reduction, then a fitted odd polynomial on |t| <= tan(pi/8)
// about 0 or about 1.
inline __m128d phaseOf(__m128d y, __m128d x) {
    const __m128d signMask = _mm_set1_pd(-0.0);
    const __m128d ax = _mm_andnot_pd(signMask, x), ay = _mm_andnot_pd(signMask, y);
    const __m128d hi = _mm_max_pd(ax, ay), lo = _mm_min_pd(ax, ay);
    // Beyond tan(pi/8), atan(lo/hi) = pi/4 + atan((lo - hi)/(lo + hi)).
    const __m128d far = _mm_cmpgt_pd(lo, _mm_mul_pd(hi, _mm_set1_pd(0.41421356237309503)));
    const __m128d num = select(far, _mm_sub_pd(lo, hi), lo), den = select(far, _mm_add_pd(lo, hi), hi);
    const __m128d a = _mm_and_pd(_mm_div_pd(num, den), _mm_cmpgt_pd(hi, _mm_setzero_pd()));
    const __m128d u = _mm_mul_pd(a, a);
    __m128d p = _mm_set1_pd(-0.06026305347566088);
    p = _mm_add_pd(_mm_mul_pd(p, u), _mm_set1_pd(0.10569828857317891));
    p = _mm_add_pd(_mm_mul_pd(p, u), _mm_set1_pd(-0.14239532677373956));
    p = _mm_add_pd(_mm_mul_pd(p, u), _mm_set1_pd(0.19998183041580458));
    p = _mm_add_pd(_mm_mul_pd(p, u), _mm_set1_pd(-0.33333306893060244));
    p = _mm_add_pd(_mm_mul_pd(p, u), _mm_set1_pd(0.9999999993712285));
    __m128d r = _mm_add_pd(_mm_and_pd(far, _mm_set1_pd(0.25 * kPi)), _mm_mul_pd(a, p));
    r = select(_mm_cmpgt_pd(ay, ax), _mm_sub_pd(_mm_set1_pd(0.5 * kPi), r), r);
    r = select(_mm_cmplt_pd(x, _mm_setzero_pd()), _mm_sub_pd(_mm_set1_pd(kPi), r), r);
    return _mm_xor_pd(r, _mm_and_pd(signMask, y));
}

// Cosine and sine within 5e-11 of a phase p >= 0 of moderate size: quadrant reduction, fitted polynomials on
// |r| <= pi/4.
inline void cosSinOf(__m128d p, __m128d& c, __m128d& s) {
    const __m128i qi = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(p, _mm_set1_pd(2.0 / kPi)), _mm_set1_pd(0.5)));
    const __m128d q = _mm_cvtepi32_pd(qi);
    const __m128d r = _mm_sub_pd(_mm_sub_pd(p, _mm_mul_pd(q, _mm_set1_pd(1.5707963267341256))),
                                 _mm_mul_pd(q, _mm_set1_pd(6.077100506506192e-11)));
    const __m128d u = _mm_mul_pd(r, r);
    __m128d sp = _mm_set1_pd(2.7173455579772983e-06);
    sp = _mm_add_pd(_mm_mul_pd(sp, u), _mm_set1_pd(-0.00019839202195051091));
    sp = _mm_add_pd(_mm_mul_pd(sp, u), _mm_set1_pd(0.008333328782382004));
    sp = _mm_add_pd(_mm_mul_pd(sp, u), _mm_set1_pd(-0.16666666631589935));
    sp = _mm_add_pd(_mm_mul_pd(sp, u), _mm_set1_pd(0.9999999999956727));
    const __m128d sr = _mm_mul_pd(r, sp);
    __m128d cr = _mm_set1_pd(2.4379831119409915e-05);
    cr = _mm_add_pd(_mm_mul_pd(cr, u), _mm_set1_pd(-0.0013886617997978543));
    cr = _mm_add_pd(_mm_mul_pd(cr, u), _mm_set1_pd(0.0416666166924646));
    cr = _mm_add_pd(_mm_mul_pd(cr, u), _mm_set1_pd(-0.49999999614856644));
    cr = _mm_add_pd(_mm_mul_pd(cr, u), _mm_set1_pd(0.9999999999524891));
    // Quadrant q turns (cos r, sin r) by q quarter turns.
    const __m128i q64 = _mm_shuffle_epi32(qi, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
    const __m128d odd = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(q64, one), one));
    const __m128d negCos = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(_mm_add_epi32(q64, one), two), two));
    const __m128d negSin = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(q64, two), two));
    const __m128d signMask = _mm_set1_pd(-0.0);
    c = _mm_xor_pd(select(odd, sr, cr), _mm_and_pd(negCos, signMask));
    s = _mm_xor_pd(select(odd, cr, sr), _mm_and_pd(negSin, signMask));
}

}

int32_t PitchShifter::frameSizeFor(double fs) {
    if (!(fs > 0.0)) fs = 48000.0;
    if (fs > 128000.0) return 8192;
    if (fs > 64000.0) return 4096;
    return 2048;
}

void PitchShifter::prepare(double fs) {
    sampleRate = fs > 0.0 ? fs : 48000.0;
    fftSize = frameSizeFor(sampleRate);
    hop = fftSize / 4;
    fft.ensure(fftSize);
    const std::size_t n = static_cast<std::size_t>(fftSize);
    input.assign(n, 0.0f);
    output.assign(n, 0.0f);
    accumulator.assign(2 * n, 0.0);
    frame.resize(n);
    spectrum.resize(n);
    work.resize(n);
    window.resize(n);
    for (std::size_t i = 0; i < n; ++i) window[i] = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / fftSize);
    const std::size_t bins = n / 2 + 1;
    lastPhase.assign(bins, 0.0);
    synthPhase.assign(bins, 0.0);
    magnitude.assign(bins, 0.0);
    trueBin.assign(bins, 0.0);
    synthBin.assign(bins, 0.0);
    synthMagnitude.assign(bins, 0.0);
    reset();
}

void PitchShifter::reset() {
    std::fill(input.begin(), input.end(), 0.0f);
    std::fill(output.begin(), output.end(), 0.0f);
    std::fill(accumulator.begin(), accumulator.end(), 0.0);
    std::fill(lastPhase.begin(), lastPhase.end(), 0.0);
    std::fill(synthPhase.begin(), synthPhase.end(), 0.0);
    position = fftSize - hop;
}

void PitchShifter::processFrame() {
    const int32_t n = fftSize;
    const int32_t half = n / 2;
    float* f = frame.data();
    float* s = spectrum.data();
    for (int32_t i = 0; i < n; ++i) f[i] = static_cast<float>(input[i] * window[i]);
    fftForwardOrdered(fft, f, s, work.data());

    // The phase of bin k advances by 2*pi*k*hop/N per hop; the remainder gives the bin's true frequency.
    const double expected = kTwoPi * hop / n;
    const double binsPerRadian = (static_cast<double>(n) / hop) / kTwoPi;
    const __m128d vExpected = _mm_set1_pd(expected), vHalf = _mm_set1_pd(0.5);
    const __m128d vTwoPi = _mm_set1_pd(kTwoPi), vTurns = _mm_set1_pd(1.0 / kTwoPi);
    const __m128d vBinsPerRadian = _mm_set1_pd(binsPerRadian);
    // Bins half - 1 and half form the last pair; its second lane reads zeros and bin half is set below.
    for (int32_t k = 1; k < half; k += 2) {
        const __m128 v = k + 1 < half ? _mm_loadu_ps(s + 2 * k)
                                      : _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(s + 2 * k)));
        const __m128 split = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 2, 0));
        const __m128d re = _mm_cvtps_pd(split), im = _mm_cvtps_pd(_mm_movehl_ps(split, split));
        _mm_storeu_pd(&magnitude[k], _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im))));
        const __m128d phi = phaseOf(im, re);
        const __m128d bin = _mm_set_pd(k + 1, k);
        __m128d delta = _mm_sub_pd(_mm_sub_pd(phi, _mm_loadu_pd(&lastPhase[k])), _mm_mul_pd(vExpected, bin));
        _mm_storeu_pd(&lastPhase[k], phi);
        delta = _mm_sub_pd(delta, _mm_mul_pd(vTwoPi, floorOf(_mm_add_pd(_mm_mul_pd(delta, vTurns), vHalf))));
        _mm_storeu_pd(&trueBin[k], _mm_add_pd(bin, _mm_mul_pd(delta, vBinsPerRadian)));
    }
    magnitude[0] = magnitude[half] = 0.0;
    trueBin[0] = 0.0;
    trueBin[half] = half;
    lastPhase[half] = 0.0;

    const double gainScale = 1.0 / std::sqrt(ratio), inverseRatio = 1.0 / ratio;
    for (int32_t i = 1; i < half; ++i) {
        const double g = i * inverseRatio;
        const int32_t j = static_cast<int32_t>(g);
        double m = 0.0, b = 0.0;
        if (j >= 1 && j + 1 <= half) {
            const double fr = g - j;
            b = ((1.0 - fr) * trueBin[j] + fr * trueBin[j + 1]) * ratio;
            m = ((1.0 - fr) * magnitude[j] + fr * magnitude[j + 1]) * gainScale;
        }
        synthBin[i] = b;
        synthMagnitude[i] = m;
    }
    synthBin[half] = synthMagnitude[half] = 0.0;
    for (int32_t i = 1; i < half; i += 2) {
        __m128d p = _mm_add_pd(_mm_loadu_pd(&synthPhase[i]), _mm_mul_pd(vExpected, _mm_loadu_pd(&synthBin[i])));
        p = _mm_sub_pd(p, _mm_mul_pd(vTwoPi, floorOf(_mm_mul_pd(p, vTurns))));
        _mm_storeu_pd(&synthPhase[i], p);
        __m128d c, sn;
        cosSinOf(p, c, sn);
        const __m128d m = _mm_loadu_pd(&synthMagnitude[i]);
        const __m128 re = _mm_cvtpd_ps(_mm_mul_pd(m, c)), im = _mm_cvtpd_ps(_mm_mul_pd(m, sn));
        const __m128 pair = _mm_unpacklo_ps(re, im);
        if (i + 1 < half)
            _mm_storeu_ps(s + 2 * i, pair);
        else
            _mm_store_sd(reinterpret_cast<double*>(s + 2 * i), _mm_castps_pd(pair));
    }
    synthPhase[half] = 0.0;
    s[0] = s[1] = 0.0f;
    fftInverseOrdered(fft, s, f, work.data());

    // Removes the inverse transform's factor N and the 1.5 overlap sum of the squared window.
    const double norm = 2.0 / (3.0 * n);
    for (int32_t i = 0; i < n; ++i) accumulator[i] += f[i] * window[i] * norm;
    for (int32_t i = 0; i < hop; ++i) output[i] = static_cast<float>(accumulator[i]);
    std::memmove(accumulator.data(), accumulator.data() + hop, sizeof(double) * (2 * n - hop));
    std::fill(accumulator.end() - hop, accumulator.end(), 0.0);
    std::memmove(input.data(), input.data() + hop, sizeof(float) * (n - hop));
}

}
