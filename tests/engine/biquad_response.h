#pragma once
#include <complex>

#include "engine/constants.h"
#include "engine/filters.h"

namespace pvbtest {

// |H| of a biquad at f Hz, from its transfer function on the unit circle.
inline double biquadMagnitude(const VbDsp::BiquadCoefficients& c, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * VbDsp::kPi * f / fs);
    return std::abs((c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1));
}

}
