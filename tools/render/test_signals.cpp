/*
 * Builds a mono test signal by filling a zeroed buffer of seconds times rate samples according to
 * the chosen kind. The noise generator restarts from a fixed seed on each call, so equal arguments
 * give equal samples.
 */
#include "tools/render/test_signals.h"

#include <cmath>
#include <cstdint>

namespace pvbrender {

Audio generateSignal(SignalKind kind, double frequency, double seconds, double rate) {
    Audio a;
    a.rate = rate;
    a.channels = 1;
    // Rounded, because truncating a product just below a whole number would lose a frame.
    std::size_t frames = static_cast<std::size_t>(std::llround(seconds * rate));
    a.samples.assign(frames, 0.0f);
    switch (kind) {
    case SignalKind::None:
        break;
    case SignalKind::Impulse:
        if (frames > 0) a.samples[0] = 1.0f;
        break;
    case SignalKind::Sine:
        for (std::size_t i = 0; i < frames; ++i)
            a.samples[i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
        break;
    case SignalKind::NoiseBursts: {
        // Eighth notes at 120 BPM: a "kick" (low sine sweep) on the beats, a "snare" (noise) between them.
        uint32_t noise = 0x9E3779B9u;
        const std::size_t step = static_cast<std::size_t>(std::llround(0.25 * rate));
        for (std::size_t start = 0, hit = 0; start < frames; start += step, ++hit) {
            bool kick = hit % 2 == 0;
            // At 48000 Hz a kick lasts about 8640 frames and a snare 5760, both under the step of
            // 12000, so hits do not overlap.
            std::size_t length = static_cast<std::size_t>((kick ? 0.18 : 0.12) * rate);
            double phase = 0.0;
            for (std::size_t i = 0; i < length && start + i < frames; ++i) {
                double t = static_cast<double>(i) / rate;
                double v;
                if (kick) {
                    // The pitch falls from 150 Hz towards 50 Hz, so the phase is summed sample by
                    // sample to stay continuous.
                    phase += 2.0 * M_PI * (50.0 + 100.0 * std::exp(-t * 30.0)) / rate;
                    v = 0.8 * std::sin(phase) * std::exp(-t * 18.0);
                } else {
                    // A xorshift step: a nonzero state never becomes zero, and it carries over
                    // between hits, so snares differ.
                    noise ^= noise << 13;
                    noise ^= noise >> 17;
                    noise ^= noise << 5;
                    double white = static_cast<double>(noise) / 2147483648.0 - 1.0;
                    v = 0.5 * white * std::exp(-t * 35.0);
                }
                a.samples[start + i] += static_cast<float>(v);
            }
        }
        break;
    }
    }
    return a;
}

}
