#pragma once
#include <array>
#include <cstdint>

#include "engine/fdn_tank.h"
#include "engine/filters.h"
#include "engine/settings.h"

namespace VbDsp {

// What the late reverberation of a setting looks like to a listener: the loop filters and delays of its
// line bank, or a fixed length for the algorithms without one. Pure data; lives on the caller's stack.
struct DecayModel {
    // 16 for the tank algorithms, 8 for Spring, 0 for Gated and Convolution.
    int32_t lineCount = 0;
    // Nominal loop delay of each line in samples, allpasses included.
    std::array<double, kFdnLines> baseDelay{};
    std::array<LineLoopFilter, kFdnLines> lines{};
    double sampleRate = 48000.0;
    // Seconds, when there are no lines.
    double fixedT60 = 0.0;

    double t60At(double f) const;
};

// The tank's own design at its target lengths, without gliding.
void fdnDecayModel(TankType tankType, double size, double diffusion, const LoopBands& spec, double fs,
                   LineLoopFilter* lines, double* baseDelays);
DecayModel buildDecayModel(const VbSettings& settings, double fs);
// Seconds to lose 60 dB at f for a bank of lines mixed by an energy-preserving matrix; 1e9 without loss.
double lineBankT60At(double f, const LineLoopFilter* lines, const double* baseDelays, int32_t count, double fs);
// Largest T60 from 20 Hz up to min(0.49 fs, 20 kHz).
double maxT60(const DecayModel& model);
// The host's tail: predelay, early-reflection span and the late decay, at most 60 s.
double tailSeconds(const VbSettings& settings, double fs, double impulseSeconds);

// Amplitude of an exponential decay that loses 60 dB in t60 seconds (t60 at least 10 ms), t seconds in.
double decayGainAt(double t, double t60);
// The gate's level ramp in dB with its raised-cosine close, at t ms; 0 outside [0, gateMs].
double gateEnvelopeAt(double t, double gateMs, double shapeDb);
// |H(e^jw)| of a biquad at f Hz; NaN when a coefficient or the result is not finite.
double biquadMagnitude(const BiquadCoefficients& c, double f, double fs);
double biquadMagnitudeDb(const BiquadCoefficients& c, double f, double fs);

}
