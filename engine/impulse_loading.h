#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "engine/impulse_records.h"

namespace VbDsp {

// Loads the selection at the engine rate; true when the status says loaded. A failed load leaves response untouched.
bool loadImpulse(const ImpulseSelection& selection, double sampleRate, ImpulseResponse& response, ImpulseStatus& status);

// Input samples at fromRate that the ten seconds kept at sampleRate depend on (one output sample past the limit
// included, so that a cut can be seen).
std::size_t keptInputSamples(double fromRate, double sampleRate);

// Resamples to sampleRate, trims the tail below -100 dB, limits to ten seconds and normalises the energy.
// False when the response is empty or silent.
bool prepareImpulse(ImpulseResponse& response, double sampleRate);

// Kaiser-windowed sinc resampler, 32 zero crossings each side.
std::vector<float> resampleChannel(const std::vector<float>& samples, double fromRate, double toRate);

// Modified Bessel function of the first kind, order 0.
double besselI0(double x);

}
