/*
 * Sums the predelay and a term chosen by algorithm, in seconds, and bounds the result.
 */
#include "plugin/tail_estimate.h"

#include <algorithm>
#include <cmath>

#include "engine/reverb_engine.h"

namespace PellionVB {

double estimateTailSeconds(const VbSettings& s, double impulseSeconds) {
    double seconds = VbDsp::effectivePredelayMs(s.predelaySync, s.predelayNote, s.predelayMs, 0.0) * 0.001;
    switch (s.algorithm) {
    case VbDsp::kAlgorithmGated:
        seconds += s.gateTimeMs * 0.001 + 0.1;
        break;
    case VbDsp::kAlgorithmConvolution:
        seconds += std::max(impulseSeconds, 0.0);
        break;
    default:
        // With decay 2, lowMult 1.5 and highMult 0.5 this adds 2 * 2 * 1.5 + 0.1 = 6.1 seconds.
        seconds += 2.0 * s.decay * std::max({1.0, s.lowMult, s.highMult}) + 0.1;
        break;
    }
    // An infinite or NaN sum becomes the 60-second maximum.
    return std::isfinite(seconds) ? std::clamp(seconds, 0.0, 60.0) : 60.0;
}

}
