#pragma once
#include <array>
#include <cstdint>

#include "engine/impulse_records.h"
#include "engine/settings.h"
#include "plugin/parameter_table.h"

namespace PellionVB {

// The controller's normalized values, in table order, at their full precision.
using NormalizedValues = std::array<double, kParameterCount>;

VbSettings settingsFromParameters(const ParameterValues& values);
VbSettings settingsFromParameters(const NormalizedValues& values);
// The normalized value of one parameter for a settings record; 0 for an id without a row.
double normalizedFromSettings(uint32_t id, const VbSettings& settings);

int32_t normalizedToAlgorithm(double x);
double algorithmToNormalized(int32_t index);

// Convolution without an impulse response plays built-in 0; any other pair is returned unchanged.
VbDsp::ImpulseSelection withDefaultImpulse(const VbDsp::ImpulseSelection& selection, int32_t algorithm);

// Earlier versions had a three-entry "Algorithm" list: Plate, Room, Hall.
int32_t legacyAlgorithmIndex(int32_t index);
double legacyAlgorithmValue(int32_t index);
int32_t algorithmFromLegacy(double x);

}
