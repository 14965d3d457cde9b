/*
 * Measures decay times in recorded signals: octaveBand isolates one band, and decayTime fits a
 * straight line to the level of the energy still to come.
 */
#pragma once
#include <cmath>
#include <vector>

#include "engine/filters.h"

namespace pvbtest {

// Octave band around fc: fourth-order high-pass at fc/sqrt2 and low-pass at fc*sqrt2.
template <typename Sample>
std::vector<double> octaveBand(const std::vector<Sample>& x, double fc, double fs) {
    // Two second-order sections in series make each fourth-order slope. For fc = 1000 Hz the
    // corners are about 707 and 1414 Hz.
    VbDsp::Biquad hp[2], lp[2];
    for (auto& b : hp) b.setCoefficients(VbDsp::designHighPass(fc / std::sqrt(2.0), VbDsp::kButterworthQ, fs));
    for (auto& b : lp) b.setCoefficients(VbDsp::designLowPass(fc * std::sqrt(2.0), VbDsp::kButterworthQ, fs));
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = lp[1].tick(lp[0].tick(hp[1].tick(hp[0].tick(x[i]))));
    return y;
}

// Decay time (60 dB) from the backward-integrated energy, fitted between -5 dB and floorDb.
inline double decayTime(const std::vector<std::vector<double>>& channels, double fs, double floorDb = -35.0) {
    const size_t n = channels.front().size();
    std::vector<double> energy(n, 0.0);
    double acc = 0.0;
    // Running backwards makes energy[i] the sum from i to the end, which can never rise with time.
    for (size_t i = n; i-- > 0;) {
        for (const auto& c : channels) acc += c[i] * c[i];
        energy[i] = acc;
    }
    // Silence and NaN both end here, before the division by acc.
    if (!(acc > 0.0)) return 0.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        const double db = 10.0 * std::log10(energy[i] / acc);
        if (db > -5.0 || db < floorDb) continue;
        const double t = i / fs;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    if (count < 2) return 0.0;
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    // The slope is in dB per second, so -30 gives 2 s.
    return -60.0 / slope;
}

}
