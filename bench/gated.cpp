/*
 * Times the gated reverb for several gate lengths and shapes, first as a bare tick loop and then
 * inside the full engine. Both prepare the reverb and fill the noise input before timing, then
 * replay the same input in each iteration while the reverb state carries on from the last one.
 * Denormal handling is set by a guard for the whole run.
 */
#include <benchmark/benchmark.h>

#include "engine/denormals.h"
#include "engine/gated_reverb.h"
#include "engine/random.h"
#include "engine/reverb_engine.h"
#include "stereo_bench.h"

namespace {

void gatedTick(benchmark::State& state) {
    VbDsp::GatedReverb r;
    r.prepare(48000.0);
    r.setGate(static_cast<double>(state.range(0)), static_cast<double>(state.range(1)));
    VbDsp::XorShift32 rng;
    rng.seed(17);
    constexpr int kFrames = 4096;
    std::vector<double> in(kFrames);
    for (double& v : in) v = rng.nextBipolar() * 0.5;
    VbDsp::DenormalGuard guard;
    double l = 0, rr = 0, sink = 0;
    for (auto _ : state) {
        for (int n = 0; n < kFrames; ++n) {
            // The right channel reads the same noise backwards, in[4095] beside in[0], which gives
            // two different channels from one buffer.
            r.tick(in[n], in[kFrames - 1 - n], l, rr);
            // Summing both outputs makes each tick's result count, so the compiler cannot drop
            // work; one check per 4096 frames then suffices.
            sink += l + rr;
        }
        benchmark::DoNotOptimize(sink);
    }
    pvbbench::countFrames(state, kFrames);
}

// The whole engine path with the Gated algorithm, in host blocks of 512 frames.
void gatedEngine(benchmark::State& state) {
    VbDsp::ReverbEngine e;
    VbSettings settings;
    settings.algorithm = VbDsp::kAlgorithmGated;
    settings.gateTimeMs = static_cast<double>(state.range(0));
    settings.gateShapeDb = static_cast<double>(state.range(1));
    settings.mix = 0.35;
    e.setSettings(settings);
    e.prepare(48000.0);
    constexpr int kFrames = 512;
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    VbDsp::XorShift32 rng;
    rng.seed(23);
    for (int n = 0; n < kFrames; ++n) {
        inL[n] = static_cast<float>(rng.nextBipolar() * 0.5);
        inR[n] = static_cast<float>(rng.nextBipolar() * 0.5);
    }
    VbDsp::DenormalGuard guard;
    for (auto _ : state) {
        e.processBlock(inL.data(), inR.data(), nullptr, nullptr, outL.data(), outR.data(), kFrames);
        benchmark::DoNotOptimize(outL.data());
    }
    pvbbench::countFrames(state, kFrames);
}

}

// Gate time ms, shape dB; 48 kHz stereo.
BENCHMARK(gatedTick)->Args({10, 0})->Args({300, 0})->Args({1000, 0})->Args({300, -12})->Args({1000, -12})->Unit(benchmark::kMicrosecond);
BENCHMARK(gatedEngine)->Args({300, 0})->Args({1000, 0})->Args({1000, -12})->Unit(benchmark::kMicrosecond);
