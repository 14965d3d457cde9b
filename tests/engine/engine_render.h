#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/random.h"
#include "engine/reverb_engine.h"

namespace pvbtest {

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

inline Stereo impulse(size_t n, float amplitude = 1.0f) {
    Stereo s(n);
    if (n) s.left[0] = s.right[0] = amplitude;
    return s;
}

inline Stereo noise(size_t n, float amplitude, uint32_t seed = 1) {
    Stereo s(n);
    VbDsp::XorShift32 rng;
    rng.seed(seed);
    for (size_t i = 0; i < n; ++i) {
        s.left[i] = static_cast<float>(amplitude * rng.nextBipolar());
        s.right[i] = static_cast<float>(amplitude * rng.nextBipolar());
    }
    return s;
}

// One channel of full-scale noise, for driving a unit directly.
inline std::vector<double> monoNoise(int count, uint32_t seed) {
    VbDsp::XorShift32 r;
    r.seed(seed);
    std::vector<double> v(static_cast<std::size_t>(count));
    for (double& x : v) x = r.nextBipolar();
    return v;
}

// The engine's settings with `change` applied, handed back through setSettings as the processor does.
template <class Change>
void changeSettings(VbDsp::ReverbEngine& engine, Change change) {
    VbSettings s = engine.settings();
    change(s);
    engine.setSettings(s);
}

// A unit's controls with `change` applied, handed back through setControls as the slot does.
template <class Unit, class Change>
void changeControls(Unit& unit, Change change) {
    VbDsp::SlotControls c = unit.controls();
    change(c);
    unit.setControls(c);
}

// Runs input through the engine in blocks and returns the output.
inline Stereo render(VbDsp::ReverbEngine& engine, const Stereo& in, int32_t block = 512) {
    Stereo out(in.size());
    for (size_t i = 0; i < in.size(); i += block) {
        const auto n = static_cast<int32_t>(std::min<size_t>(block, in.size() - i));
        engine.processBlock(in.left.data() + i, in.right.data() + i, nullptr, nullptr, out.left.data() + i,
                            out.right.data() + i, n);
    }
    return out;
}

// Settings with the wet path's own filters opened up, for measurements on the reverb itself.
inline VbSettings openSettings(int32_t algorithm) {
    VbSettings s;
    s.algorithm = algorithm;
    s.lowCut = 10.0;
    s.highCut = 22000.0;
    s.predelayMs = 0.0;
    return s;
}

}
