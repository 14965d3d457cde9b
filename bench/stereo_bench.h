// Set-up shared by the benchmarks of the engine's stereo units: a block of test noise, the whole engine in host
// blocks, and the counter that reads as ns per stereo frame.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/denormals.h"
#include "engine/random.h"
#include "engine/reverb_engine.h"

namespace pvbbench {

constexpr int kBlock = 4096;

// kBlock samples of noise at a quarter of full scale.
inline std::vector<double> noiseBlock() {
    VbDsp::XorShift32 rng;
    std::vector<double> in(kBlock);
    for (double& x : in) x = rng.nextBipolar() * 0.25;
    return in;
}

// Reports the time per stereo frame, for framesPerIteration frames in each iteration.
inline void countFrames(benchmark::State& state, int framesPerIteration) {
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * framesPerIteration,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole engine at default settings with the given algorithm, processed in 512-frame blocks.
inline void runEngine(benchmark::State& state, int32_t algorithm) {
    auto engine = std::make_unique<VbDsp::ReverbEngine>();
    VbSettings settings;
    settings.algorithm = algorithm;
    engine->setSettings(settings);
    engine->prepare(48000.0);
    VbDsp::XorShift32 rng;
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    for (int i = 0; i < kBlock; ++i) {
        inL[i] = static_cast<float>(rng.nextBipolar() * 0.25);
        inR[i] = static_cast<float>(rng.nextBipolar() * 0.25);
    }
    VbDsp::DenormalGuard guard;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; i += 512)
            engine->processBlock(inL.data() + i, inR.data() + i, nullptr, nullptr, outL.data() + i, outR.data() + i,
                                 512);
        benchmark::DoNotOptimize(outL.data());
    }
    countFrames(state, kBlock);
}

}
