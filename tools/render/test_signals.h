#pragma once
#include <vector>

#include "tools/render/render_options.h"

namespace pvbrender {

// Interleaved audio as float samples.
struct Audio {
    double rate = 48000.0;
    int channels = 0;
    std::vector<float> samples;
    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

// Mono test inputs: a unit impulse at the start, a drum-like pattern of decaying noise hits, or a sine at -12 dBFS.
Audio generateSignal(SignalKind kind, double frequency, double seconds, double rate);

}
