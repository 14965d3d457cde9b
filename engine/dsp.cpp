/*
 * Implements the out-of-line parts of the signal toolkit: ring sizing, biquad design, random
 * seeding, delay length choice and the floating-point mode guard. The four filter designers follow
 * one path: clamp the frequency, turn it into a cosine and a bandwidth term, then divide by a0 so
 * that Biquad::tick needs just five coefficients. They return values and keep no state, so a
 * caller can redesign a filter without disturbing its z1 and z2.
 */
#include "engine/dsp.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

namespace VbDsp {

// Old samples are discarded. A minimum of 100 gives 128 slots and mask 127; a minimum of 0 gives
// one slot.
void DelayLine::resize(uint32_t minimum) {
    uint32_t cap = 1;
    while (cap < minimum) cap <<= 1;
    buffer_.assign(cap, 0.0f);
    mask_ = cap - 1;
    write_ = 0;
}

void DelayLine::clear() {
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    write_ = 0;
}

// Staying under half the sample rate keeps w0 below pi, so the sine and alpha stay positive for a
// positive q. At 48000 Hz the ceiling is 23520 Hz.
double clampFrequency(double f, double fs) { return std::min(std::max(f, 1.0), 0.49 * fs); }

namespace {
BiquadCoefficients normalized(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}
}

// The numerator terms sum to zero, which blocks DC, while the gain at half the sample rate is 1.
BiquadCoefficients designHighPass(double f, double q, double fs) {
    const double w0 = 2.0 * kPi * clampFrequency(f, fs) / fs;
    const double cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    return normalized((1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

BiquadCoefficients designLowPass(double f, double q, double fs) {
    const double w0 = 2.0 * kPi * clampFrequency(f, fs) / fs;
    const double cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    return normalized((1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

// The divisor 40 makes a the square root of the shelf's amplitude gain, and the response at DC is
// a squared: 20 dB gives a of about 3.162 and a DC gain of 10. At 0 dB numerator and denominator
// match, so the signal passes unchanged.
BiquadCoefficients designLowShelf(double f, double gainDb, double fs, double q) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * kPi * clampFrequency(f, fs) / fs;
    const double cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    const double s = 2.0 * std::sqrt(a) * alpha;
    return normalized(a * ((a + 1) - (a - 1) * cw + s), 2 * a * ((a - 1) - (a + 1) * cw),
                      a * ((a + 1) - (a - 1) * cw - s), (a + 1) + (a - 1) * cw + s, -2 * ((a - 1) + (a + 1) * cw),
                      (a + 1) + (a - 1) * cw - s);
}

// Mirrors the low shelf by flipping the sign of the cosine terms, so the gain lands at the top of
// the band and DC stays at 1.
BiquadCoefficients designHighShelf(double f, double gainDb, double fs, double q) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * kPi * clampFrequency(f, fs) / fs;
    const double cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    const double s = 2.0 * std::sqrt(a) * alpha;
    return normalized(a * ((a + 1) + (a - 1) * cw + s), -2 * a * ((a - 1) + (a + 1) * cw),
                      a * ((a + 1) + (a - 1) * cw - s), (a + 1) - (a - 1) * cw + s, 2 * ((a - 1) - (a + 1) * cw),
                      (a + 1) - (a - 1) * cw - s);
}

// Zero is replaced because xorshift would stay at zero forever. Both end points are drawn here,
// previous first, so a given seed repeats the same curve from its start.
void SmoothRandom::seed(uint32_t s) {
    state = s ? s : 0x9E3779B9u;
    previous = bipolar();
    target = bipolar();
    phase = 0.0;
}

bool isPrime(int64_t w) {
    if (w < 2) return false;
    if (w == 2 || w == 3) return true;
    if (w % 2 == 0 || w % 3 == 0) return false;
    for (int64_t d = 5; d * d <= w; d += 6)
        if (w % d == 0 || w % (d + 2) == 0) return false;
    return true;
}

void pickDelayLengths(const double* targets, int n, int32_t* out, const int32_t* exclude, int excludeCount,
                      double ratioTolerance, double searchFraction, const double* offsets, double minimumRatioGap,
                      bool primesOnly) {
    for (int k = 0; k < n; ++k) {
        const int64_t g = std::lround(std::max(targets[k], 2.0));
        const int64_t span = static_cast<int64_t>(std::ceil(static_cast<double>(g) * searchFraction));
        const double offK = offsets ? offsets[k] : 0.0;
        bool found = false;
        int64_t best = 0, bestStep = 0;
        double bestPenalty = 0.0;

        auto consider = [&](int64_t w, int64_t step) {
            if (w < 2) return;
            if (primesOnly && !isPrime(w)) return;
            for (int m = 0; m < k; ++m)
                if (out[m] == w) return;
            for (int e = 0; e < excludeCount; ++e)
                if (exclude[e] == w) return;
            double penalty = 0.0;
            for (int m = 0; m < k; ++m) {
                // Ratios compare whole loops, offsets included, whereas the duplicate and
                // exclusion tests above use the bare length.
                const double d = out[m] + (offsets ? offsets[m] : 0.0);
                const double e = static_cast<double>(w) + offK;
                const double f = std::max(d, e) / std::min(d, e);
                if (f - 1.0 < minimumRatioGap) {
                    penalty += 1000.0;
                    continue;
                }
                bool nearSimple = false;
                for (int gg = 2; gg <= 5 && !nearSimple; ++gg)
                    for (int hh = 1; hh < gg; ++hh)
                        if (std::fabs(hh * f / gg - 1.0) < ratioTolerance) {
                            nearSimple = true;
                            break;
                        }
                if (nearSimple) penalty += 1.0;
            }
            // On equal penalty the candidate nearer the target wins; at equal distance the longer
            // one stays, as it is considered first.
            if (!found || penalty < bestPenalty || (penalty == bestPenalty && step < bestStep)) {
                found = true;
                best = w;
                bestPenalty = penalty;
                bestStep = step;
            }
        };

        for (int64_t s = 0;; ++s) {
            consider(g + s, s);
            // Downward steps stop at span + 2, so any search beyond that only lengthens the delay.
            if (s >= 1 && s <= span + 2) consider(g - s, s);
            if (found && bestPenalty == 0.0) break;
            const int64_t next = s + 1;
            if (next <= span + 2) continue;
            // With no candidate accepted yet the search keeps climbing past the span, since out[k]
            // needs a value.
            if (!found) continue;
            // A best choice that still breaks the minimum gap earns a search twice as far; simple
            // ratios alone do not.
            if (bestPenalty >= 1000.0 && next <= 2 * (span + 2)) continue;
            break;
        }
        out[k] = static_cast<int32_t>(best);
    }
}

// The bits are OR-ed into the saved value, which leaves the caller's rounding mode and exception
// masks in force.
DenormalGuard::DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8000u | 0x0040u); }
DenormalGuard::~DenormalGuard() { _mm_setcsr(saved_); }

}
