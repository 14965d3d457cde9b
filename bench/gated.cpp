#include <benchmark/benchmark.h>

#include "engine/dsp.h"
#include "engine/gated_reverb.h"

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
            r.tick(in[n], in[kFrames - 1 - n], l, rr);
            sink += l + rr;
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}

// Gate time ms, shape dB; 48 kHz stereo.
BENCHMARK(gatedTick)->Args({10, 0})->Args({300, 0})->Args({1000, 0})->Args({300, -12})->Args({1000, -12})->Unit(benchmark::kMicrosecond);
