#include "engine/decay_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace VbDsp {

double decayGainAt(double t, double t60) { return std::exp(-6.907755278982137 * t / std::max(t60, 0.01)); }

double gateEnvelopeAt(double t, double gateMs, double shapeDb) {
    // A gate of no length closes at once (the envelope is 0 at its own end).
    if (!(t >= 0.0) || t > gateMs || !(gateMs > 0.0)) return 0.0;
    const double level = std::pow(10.0, (t / gateMs) * shapeDb / 20.0);
    const double fade = std::max(0.08 * gateMs, 4.0);
    if (t > gateMs - fade) return level * (0.5 + 0.5 * std::cos(kPi * (t - (gateMs - fade)) / fade));
    return level;
}

double biquadMagnitude(const BiquadCoefficients& c, double f, double fs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double k : {c.b0, c.b1, c.b2, c.a1, c.a2})
        if (!std::isfinite(k)) return nan;
    const double w = 2.0 * kPi * f / fs;
    const double c1 = std::cos(w), s1 = std::sin(w);
    const double c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
    const double nr = c.b0 + c.b1 * c1 + c.b2 * c2, ni = -(c.b1 * s1 + c.b2 * s2);
    const double dr = 1.0 + c.a1 * c1 + c.a2 * c2, di = -(c.a1 * s1 + c.a2 * s2);
    // hypot scales internally, so neither modulus overflows or underflows on the way.
    const double m = std::hypot(nr, ni) / std::hypot(dr, di);
    return std::isfinite(m) ? m : nan;
}

double biquadMagnitudeDb(const BiquadCoefficients& c, double f, double fs) {
    return 20.0 * std::log10(std::max(biquadMagnitude(c, f, fs), 1e-300));
}

}
