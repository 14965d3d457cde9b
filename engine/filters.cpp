/*
 * Computes biquad coefficients for pass and shelf filters from a corner frequency, a Q and, for
 * shelves, a gain in dB. Each design clamps the corner, turns it into an angle per sample, and
 * divides its coefficients by a0. Nothing is kept between calls.
 */
#include "engine/filters.h"

#include <algorithm>
#include <cmath>

namespace VbDsp {

// Keeps the angle strictly between 0 and pi, so its sine stays positive: at 48000 Hz, a request
// for 30000 becomes 23520.
double clampFrequency(double f, double fs) { return std::min(std::max(f, 1.0), 0.49 * fs); }

namespace {
// Takes a0 as the fourth argument, which must not be zero, and drops it from the result.
BiquadCoefficients normalized(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}
}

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

BiquadCoefficients designLowShelf(double f, double gainDb, double fs, double q) {
    // Half the gain in dB, as a factor: 12 dB gives about 2, and the shelf reaches its square,
    // about 4, at DC. At 0 dB numerator and denominator match, so the signal passes unchanged.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * kPi * clampFrequency(f, fs) / fs;
    const double cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    const double s = 2.0 * std::sqrt(a) * alpha;
    return normalized(a * ((a + 1) - (a - 1) * cw + s), 2 * a * ((a - 1) - (a + 1) * cw),
                      a * ((a + 1) - (a - 1) * cw - s), (a + 1) + (a - 1) * cw + s, -2 * ((a - 1) + (a + 1) * cw),
                      (a + 1) + (a - 1) * cw - s);
}

BiquadCoefficients designHighShelf(double f, double gainDb, double fs, double q) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * kPi * clampFrequency(f, fs) / fs;
    const double cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    const double s = 2.0 * std::sqrt(a) * alpha;
    // The low shelf with the signs of the cosine terms mirrored, which puts the full gain at
    // Nyquist and unity at DC.
    return normalized(a * ((a + 1) + (a - 1) * cw + s), -2 * a * ((a - 1) + (a + 1) * cw),
                      a * ((a + 1) + (a - 1) * cw - s), (a + 1) - (a - 1) * cw + s, 2 * ((a - 1) - (a + 1) * cw),
                      (a + 1) - (a - 1) * cw - s);
}

}
