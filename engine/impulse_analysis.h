#pragma once
#include <cstdint>
#include <vector>

#include "engine/impulse_records.h"

namespace VbDsp {

// Display data for a prepared response.
struct ImpulseAnalysis {
    std::vector<double> bandFrequencies;  // Hz
    std::vector<double> bandT60s;         // seconds, 0 where no estimate
    std::vector<float> envelope;          // dB re peak per segment, -120 when silent
    double seconds = 0.0;
};

// Octave-band decay times (125 Hz .. 8 kHz, up to 0.4 of the rate) and a peak envelope of max(points, 8) segments.
ImpulseAnalysis analyzeImpulse(const ImpulseResponse& response, int32_t points);

}
