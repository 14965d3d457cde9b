/*
 * Measures how long an impulse response rings in octave bands and how its peak level changes over
 * time. For each band the channels are filtered, and the energy remaining from each sample to the
 * end is added into one curve, from which the decay time is read. The envelope uses the unfiltered
 * samples. The first channel sets the length; if it is empty, the result stays at its defaults.
 */
#include "engine/impulse_analysis.h"

#include <algorithm>
#include <cmath>

#include "engine/constants.h"
#include "engine/filters.h"

namespace VbDsp {

ImpulseAnalysis analyzeImpulse(const ImpulseResponse& response, int32_t points) {
    ImpulseAnalysis a;
    if (response.channels.empty() || response.channels[0].empty()) return a;
    const double rate = response.sampleRate;
    const std::size_t n = response.channels[0].size();
    a.seconds = static_cast<double>(n) / rate;

    std::vector<double> energy(n);
    for (double f : {125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
        if (f > 0.4 * rate) break;
        const double w = 2.0 * kPi * f / rate;
        // The factor is 1 / (2Q) with Q = sqrt(2), which makes the band-pass about one octave
        // wide.
        const double alpha = std::sin(w) * 0.35355339059327373;
        const double a0 = 1.0 + alpha;
        Biquad bp;
        bp.c = {alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha) / a0};
        std::fill(energy.begin(), energy.end(), 0.0);
        for (const auto& c : response.channels) {
            bp.reset();
            // Backwards in time, so the integral from the end accumulates as the filter runs.
            double tail = 0.0;
            // Reversed, the filter's own ringing falls before each event instead of lengthening
            // the measured decay.
            for (std::size_t i = std::min(c.size(), n); i-- > 0;) {
                const double y = bp.tick(c[i]);
                tail += y * y;
                energy[i] += tail;
            }
        }
        const double e0 = energy[0];
        double t60 = 0.0;
        if (e0 > 0.0) {
            auto level = [&](std::size_t i) { return 10.0 * std::log10(energy[i] / e0 + 1e-300); };
            std::size_t s = 0;
            while (s < n && level(s) > -5.0) ++s;
            std::size_t i = s;
            while (i < n && level(i) > -25.0) ++i;
            // The time from -5 to -25 dB covers 20 dB, so three times it gives 60: 16000 samples
            // at 48 kHz make 1 s. A curve that misses either level leaves 0.
            if (s < n && i < n && s < i) t60 = static_cast<double>(i - s) * 3.0 / rate;
        }
        a.bandFrequencies.push_back(f);
        a.bandT60s.push_back(t60);
    }

    double peak = 0.0;
    for (const auto& c : response.channels)
        for (float s : c) peak = std::max(peak, static_cast<double>(std::fabs(s)));
    const int64_t segments = std::max<int32_t>(points, 8);
    a.envelope.resize(static_cast<std::size_t>(segments));
    for (int64_t k = 0; k < segments; ++k) {
        const auto begin = static_cast<std::size_t>(k * static_cast<int64_t>(n) / segments);
        // At least one sample is read even with more segments than samples: for n = 4 and 8
        // segments, segments 0 and 1 both read sample 0.
        const std::size_t end = std::min(
            n, std::max(begin + 1, static_cast<std::size_t>((k + 1) * static_cast<int64_t>(n) / segments)));
        double segPeak = 0.0;
        for (const auto& c : response.channels)
            for (std::size_t i = begin; i < std::min(end, c.size()); ++i)
                segPeak = std::max(segPeak, static_cast<double>(std::fabs(c[i])));
        a.envelope[static_cast<std::size_t>(k)] =
            segPeak > 0.0 && peak > 0.0 ? static_cast<float>(20.0 * std::log10(segPeak / peak)) : -120.0f;
    }
    return a;
}

}
