#include "engine/pitch_shifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/constants.h"
#include "engine/fft.h"
#include "engine/simd.h"

namespace VbDsp {

namespace {

constexpr double kTwoPi = 2.0 * kPi;

// These helpers are always inlined, so their vector arguments never cross a call boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

// W bins at a time in double vectors (two lanes with SSE2, four with AVX2); branch-free so that random phases cost
// no mispredictions. Every lane takes the same steps on either width.
// Doubles, lane masks, int32 lanes, floats and float pairs of W lanes (a dependent vector_size is not taken
// reliably, hence the specialisations).
template <int W>
struct Bins;
template <>
struct Bins<2> {
    using V = Double2;
    using M = Mask2;
    using I = Int32x4;
    using F2 = Float4;
    [[gnu::always_inline]] static V realParts(F2 v) { return widenEvenLanes(v); }
    [[gnu::always_inline]] static V imagParts(F2 v) { return widenOddLanes(v); }
    [[gnu::always_inline]] static F2 pack(V re, V im) { return narrowInterleaved(re, im); }
    [[gnu::always_inline]] static I truncate(V x) { return truncateToInt32(x); }
    [[gnu::always_inline]] static V toDouble(I i) { return int32ToDouble(i); }
    [[gnu::always_inline]] static V magnitude(V squared) { return sqrt2(squared); }
    // Lane masks of a quadrant's odd bit, cosine sign and sine sign. The tests run on 32-bit lanes: SSE2 has no
    // 64-bit compare, and GCC spells one out with scalar compares and branches.
    [[gnu::always_inline]] static void quadrantMasks(I qi, M& odd, M& negCos, M& negSin) {
        odd = widenMask((qi & 1) == 1);
        negCos = widenMask(((qi + 1) & 2) == 2);
        negSin = widenMask((qi & 2) == 2);
    }
    // a > b ? a : b, a < b ? a : b and mask ? a : b (masks all ones or all zeros), lane by lane.
    [[gnu::always_inline]] static V max(V a, V b) { return max2(a, b); }
    [[gnu::always_inline]] static V min(V a, V b) { return min2(a, b); }
    [[gnu::always_inline]] static V select(M mask, V a, V b) { return select2(mask, a, b); }
    static constexpr V kLanes = {0.0, 1.0};
};
template <>
struct Bins<4> {
    using V = Double4;
    using M = long long __attribute__((vector_size(32)));
    using I = int __attribute__((vector_size(16)));
    using F = float __attribute__((vector_size(16)));
    using F2 = float __attribute__((vector_size(32)));
    [[gnu::always_inline]] static V realParts(F2 v) {
        return __builtin_convertvector(F(__builtin_shufflevector(v, v, 0, 2, 4, 6)), V);
    }
    [[gnu::always_inline]] static V imagParts(F2 v) {
        return __builtin_convertvector(F(__builtin_shufflevector(v, v, 1, 3, 5, 7)), V);
    }
    [[gnu::always_inline]] static F2 pack(V re, V im) {
        return __builtin_shufflevector(__builtin_convertvector(re, F), __builtin_convertvector(im, F), 0, 4, 1, 5, 2,
                                       6, 3, 7);
    }
    [[gnu::always_inline]] static I truncate(V x) { return __builtin_convertvector(x, I); }
    [[gnu::always_inline]] static V toDouble(I i) { return __builtin_convertvector(i, V); }
    // Left squared; analyseWide takes the roots after the loop.
    [[gnu::always_inline]] static V magnitude(V squared) { return squared; }
    [[gnu::always_inline]] static void quadrantMasks(I qi, M& odd, M& negCos, M& negSin) {
        const M q64 = __builtin_convertvector(qi, M);
        odd = (q64 & 1) == 1;
        negCos = ((q64 + 1) & 2) == 2;
        negSin = (q64 & 2) == 2;
    }
    [[gnu::always_inline]] static V max(V a, V b) { return a > b ? a : b; }
    [[gnu::always_inline]] static V min(V a, V b) { return a < b ? a : b; }
    [[gnu::always_inline]] static V select(M mask, V a, V b) { return mask ? a : b; }
    static constexpr V kLanes = {0.0, 1.0, 2.0, 3.0};
};

template <int W, class V>
[[gnu::always_inline]] inline V floorOf(V x) {
    using M = typename Bins<W>::M;
    const V t = Bins<W>::toDouble(Bins<W>::truncate(x));
    return t - reinterpret_cast<V>((t > x) & reinterpret_cast<M>(V{} + 1.0));
}

// Four-quadrant arctangent within 3e-10 rad: octant reduction, then a fitted odd polynomial on |t| <= tan(pi/8)
// about 0 or about 1.
template <int W, class V>
[[gnu::always_inline]] inline V phaseOf(V y, V x) {
    using M = typename Bins<W>::M;
    const M signMask = reinterpret_cast<M>(-V{});
    const V ax = reinterpret_cast<V>(reinterpret_cast<M>(x) & ~signMask);
    const V ay = reinterpret_cast<V>(reinterpret_cast<M>(y) & ~signMask);
    const V hi = Bins<W>::max(ax, ay), lo = Bins<W>::min(ax, ay);
    // Beyond tan(pi/8), atan(lo/hi) = pi/4 + atan((lo - hi)/(lo + hi)).
    const M far = lo > hi * 0.41421356237309503;
    const V num = Bins<W>::select(far, lo - hi, lo), den = Bins<W>::select(far, lo + hi, hi);
    const V a = reinterpret_cast<V>(reinterpret_cast<M>(num / den) & (hi > V{}));
    const V u = a * a;
    V p = V{} + -0.06026305347566088;
    p = p * u + 0.10569828857317891;
    p = p * u + -0.14239532677373956;
    p = p * u + 0.19998183041580458;
    p = p * u + -0.33333306893060244;
    p = p * u + 0.9999999993712285;
    V r = reinterpret_cast<V>(far & reinterpret_cast<M>(V{} + 0.25 * kPi)) + a * p;
    r = Bins<W>::select(ay > ax, (0.5 * kPi) - r, r);
    r = Bins<W>::select(x < V{}, kPi - r, r);
    return reinterpret_cast<V>(reinterpret_cast<M>(r) ^ (signMask & reinterpret_cast<M>(y)));
}

// Cosine and sine within 5e-11 of a phase p >= 0 of moderate size: quadrant reduction, fitted polynomials on
// |r| <= pi/4.
template <int W, class V>
[[gnu::always_inline]] inline void cosSinOf(V p, V& c, V& s) {
    using M = typename Bins<W>::M;
    const typename Bins<W>::I qi = Bins<W>::truncate(p * (2.0 / kPi) + 0.5);
    const V q = Bins<W>::toDouble(qi);
    const V r = (p - q * 1.5707963267341256) - q * 6.077100506506192e-11;
    const V u = r * r;
    V sp = V{} + 2.7173455579772983e-06;
    sp = sp * u + -0.00019839202195051091;
    sp = sp * u + 0.008333328782382004;
    sp = sp * u + -0.16666666631589935;
    sp = sp * u + 0.9999999999956727;
    const V sr = r * sp;
    V cr = V{} + 2.4379831119409915e-05;
    cr = cr * u + -0.0013886617997978543;
    cr = cr * u + 0.0416666166924646;
    cr = cr * u + -0.49999999614856644;
    cr = cr * u + 0.9999999999524891;
    // Quadrant q turns (cos r, sin r) by q quarter turns.
    M odd, negCos, negSin;
    Bins<W>::quadrantMasks(qi, odd, negCos, negSin);
    const M signMask = reinterpret_cast<M>(-V{});
    c = reinterpret_cast<V>(reinterpret_cast<M>(Bins<W>::select(odd, sr, cr)) ^ (negCos & signMask));
    s = reinterpret_cast<V>(reinterpret_cast<M>(Bins<W>::select(odd, cr, sr)) ^ (negSin & signMask));
}

}

template <int W>
[[gnu::always_inline]] inline void PitchShifter::analyse() {
    using V = typename Bins<W>::V;
    using F2 = typename Bins<W>::F2;
    const int32_t half = fftSize_ / 2;
    const float* s = spectrum_.data();
    double* const mag = magnitude_.data();
    double* const last = lastPhase_.data();
    double* const tb = trueBin_.data();
    // The phase of bin k advances by 2*pi*k*hop/N per hop; the remainder gives the bin's true frequency.
    const double expected = kTwoPi * hop_ / fftSize_;
    const double binsPerRadian = (static_cast<double>(fftSize_) / hop_) / kTwoPi;
    // The last group ends on bin half, whose pair lies in the spectrum's padding; its results are set after.
    for (int32_t k = 1; k < half; k += W) {
        F2 v;
        __builtin_memcpy(&v, s + 2 * k, sizeof v);
        const V re = Bins<W>::realParts(v), im = Bins<W>::imagParts(v);
        const V m = Bins<W>::magnitude(re * re + im * im);
        const V phi = phaseOf<W>(im, re);
        const V bin = Bins<W>::kLanes + static_cast<double>(k);
        V previous;
        __builtin_memcpy(&previous, last + k, sizeof previous);
        V delta = (phi - previous) - expected * bin;
        delta = delta - kTwoPi * floorOf<W>(delta * (1.0 / kTwoPi) + 0.5);
        const V t = bin + delta * binsPerRadian;
        __builtin_memcpy(mag + k, &m, sizeof m);
        __builtin_memcpy(last + k, &phi, sizeof phi);
        __builtin_memcpy(tb + k, &t, sizeof t);
    }
}

template <int W>
[[gnu::always_inline]] inline void PitchShifter::mapBins() {
    using V = typename Bins<W>::V;
    const int32_t half = fftSize_ / 2;
    const double* const sourceBin = trueBin_.data();
    const double* const sourceMagnitude = magnitude_.data();
    double* const bin = synthBin_.data();
    double* const mag = synthMagnitude_.data();
    // The source position i / ratio rises with i, so the bins with a source inside 1 .. N/2 form one range.
    const double gainScale = 1.0 / std::sqrt(ratio_), inverseRatio = 1.0 / ratio_;
    int32_t first = 1, last = half;
    while (first < half && static_cast<int32_t>(first * inverseRatio) < 1) ++first;
    while (last > first && static_cast<int32_t>((last - 1) * inverseRatio) + 1 > half) --last;
    std::fill(bin, bin + first, 0.0);
    std::fill(mag, mag + first, 0.0);
    // Each bin reads its source position between the two bins around it, W bins at a time, then one by one.
    const auto between = [](auto fr, auto a, auto b, double scale) { return ((1.0 - fr) * a + fr * b) * scale; };
    int32_t i = first;
    for (; i + W <= last; i += W) {
        const V g = (Bins<W>::kLanes + static_cast<double>(i)) * inverseRatio;
        const typename Bins<W>::I jv = Bins<W>::truncate(g);
        const V fr = g - Bins<W>::toDouble(jv);
        int32_t j[4];
        __builtin_memcpy(j, &jv, sizeof j);
        V b0, b1, m0, m1;
        for (int l = 0; l < W; ++l) {
            b0[l] = sourceBin[j[l]];
            b1[l] = sourceBin[j[l] + 1];
            m0[l] = sourceMagnitude[j[l]];
            m1[l] = sourceMagnitude[j[l] + 1];
        }
        const V b = between(fr, b0, b1, ratio_), m = between(fr, m0, m1, gainScale);
        __builtin_memcpy(bin + i, &b, sizeof b);
        __builtin_memcpy(mag + i, &m, sizeof m);
    }
    for (; i < last; ++i) {
        const double g = i * inverseRatio;
        const int32_t j = static_cast<int32_t>(g);
        const double fr = g - j;
        bin[i] = between(fr, sourceBin[j], sourceBin[j + 1], ratio_);
        mag[i] = between(fr, sourceMagnitude[j], sourceMagnitude[j + 1], gainScale);
    }
    std::fill(bin + last, bin + half + 1, 0.0);
    std::fill(mag + last, mag + half + 1, 0.0);
}

template <int W>
[[gnu::always_inline]] inline void PitchShifter::synthesise() {
    using V = typename Bins<W>::V;
    using F2 = typename Bins<W>::F2;
    const int32_t half = fftSize_ / 2;
    float* s = spectrum_.data();
    double* const phase = synthPhase_.data();
    const double* const bin = synthBin_.data();
    const double* const mag = synthMagnitude_.data();
    const double expected = kTwoPi * hop_ / fftSize_;
    // Bin half has no magnitude, so the last group leaves zeros in the padding.
    for (int32_t i = 1; i < half; i += W) {
        V p, b, m;
        __builtin_memcpy(&p, phase + i, sizeof p);
        __builtin_memcpy(&b, bin + i, sizeof b);
        __builtin_memcpy(&m, mag + i, sizeof m);
        p = p + expected * b;
        p = p - kTwoPi * floorOf<W>(p * (1.0 / kTwoPi));
        __builtin_memcpy(phase + i, &p, sizeof p);
        V c, sn;
        cosSinOf<W>(p, c, sn);
        const F2 pair = Bins<W>::pack(m * c, m * sn);
        __builtin_memcpy(s + 2 * i, &pair, sizeof pair);
    }
}

__attribute__((target("avx2"))) void PitchShifter::analyseWide() {
    analyse<4>();
    // The roots after the loop: clang takes no 256-bit intrinsic inside the template, which is built without AVX.
    double* m = magnitude_.data();
    for (int32_t k = 1, half = fftSize_ / 2; k < half; k += 4) storeu4(m + k, sqrt4(loadu4(m + k)));
}

void PitchShifter::analyseNarrow() { analyse<2>(); }
__attribute__((target("avx2"))) void PitchShifter::synthesiseWide() {
    mapBins<4>();
    synthesise<4>();
}
void PitchShifter::synthesiseNarrow() {
    mapBins<2>();
    synthesise<2>();
}

int32_t PitchShifter::frameSizeFor(double fs) {
    if (!(fs > 0.0)) fs = 48000.0;
    if (fs > 128000.0) return 8192;
    if (fs > 64000.0) return 4096;
    return 2048;
}

void PitchShifter::prepare(double fs) {
    sampleRate_ = fs > 0.0 ? fs : 48000.0;
    fftSize_ = frameSizeFor(sampleRate_);
    hop_ = fftSize_ / 4;
    fft_.ensure(fftSize_);
    const std::size_t n = static_cast<std::size_t>(fftSize_);
    input_.assign(n, 0.0f);
    output_.assign(n, 0.0f);
    accumulator_.assign(n, 0.0);
    frame_.resize(n);
    // One bin of padding, so that the bin loops' last group reads and writes whole vectors.
    spectrum_.resize(n + 2);
    work_.resize(n);
    window_.resize(n);
    for (std::size_t i = 0; i < n; ++i) window_[i] = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / fftSize_);
    const std::size_t bins = n / 2 + 1;
    lastPhase_.assign(bins, 0.0);
    synthPhase_.assign(bins, 0.0);
    magnitude_.assign(bins, 0.0);
    trueBin_.assign(bins, 0.0);
    synthBin_.assign(bins, 0.0);
    synthMagnitude_.assign(bins, 0.0);
    wideVectors_ = cpuFeatures().avx2;
    reset();
}

void PitchShifter::reset() {
    std::fill(input_.begin(), input_.end(), 0.0f);
    std::fill(output_.begin(), output_.end(), 0.0f);
    std::fill(accumulator_.begin(), accumulator_.end(), 0.0);
    std::fill(lastPhase_.begin(), lastPhase_.end(), 0.0);
    std::fill(synthPhase_.begin(), synthPhase_.end(), 0.0);
    position_ = fftSize_ - hop_;
}

void PitchShifter::processFrame() {
    const int32_t n = fftSize_;
    const int32_t half = n / 2;
    float* f = frame_.data();
    float* s = spectrum_.data();
    for (int32_t i = 0; i < n; ++i) f[i] = static_cast<float>(input_[i] * window_[i]);
    fftForwardOrdered(fft_, f, s, work_.data());

    if (wideVectors_)
        analyseWide();
    else
        analyseNarrow();
    magnitude_[0] = magnitude_[half] = 0.0;
    trueBin_[0] = 0.0;
    trueBin_[half] = half;
    lastPhase_[half] = 0.0;

    if (wideVectors_)
        synthesiseWide();
    else
        synthesiseNarrow();
    synthPhase_[half] = 0.0;
    s[0] = s[1] = 0.0f;
    fftInverseOrdered(fft_, s, f, work_.data());

    // Removes the inverse transform's factor N and the 1.5 overlap sum of the squared window.
    const double norm = 2.0 / (3.0 * n);
    for (int32_t i = 0; i < n; ++i) accumulator_[i] += f[i] * window_[i] * norm;
    for (int32_t i = 0; i < hop_; ++i) output_[i] = static_cast<float>(accumulator_[i]);
    // The overlap-add shifts by one hop per frame; the hop it frees at the end starts at zero.
    std::memmove(accumulator_.data(), accumulator_.data() + hop_, sizeof(double) * (n - hop_));
    std::fill(accumulator_.begin() + (n - hop_), accumulator_.begin() + n, 0.0);
    std::memmove(input_.data(), input_.data() + hop_, sizeof(float) * (n - hop_));
}

}
