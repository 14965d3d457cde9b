#pragma once
#include "engine/dsp.h"

namespace VbDsp {

// Amplitude of an exponential decay that loses 60 dB in t60 seconds (t60 at least 10 ms), t seconds in.
double decayGainAt(double t, double t60);
// The gate's level ramp in dB with its raised-cosine close, at t ms; 0 outside [0, gateMs].
double gateEnvelopeAt(double t, double gateMs, double shapeDb);
// |H(e^jw)| of a biquad at f Hz; NaN when a coefficient or the result is not finite.
double biquadMagnitude(const BiquadCoefficients& c, double f, double fs);
double biquadMagnitudeDb(const BiquadCoefficients& c, double f, double fs);

}
