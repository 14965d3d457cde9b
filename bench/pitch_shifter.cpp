#include <benchmark/benchmark.h>

#include <vector>

#include "engine/pitch_shifter.h"

namespace {

constexpr int kBlock = 4096;

// Both channels of the shimmer loop; the counter reads as ns per stereo frame.
void BM_PitchShifterStereo(benchmark::State& state) {
    VbDsp::PitchShifter left, right;
    left.prepare(48000.0);
    right.prepare(48000.0);
    left.ratio = right.ratio = 2.0;
    VbDsp::XorShift32 rng;
    std::vector<double> in(kBlock);
    for (double& x : in) x = rng.nextBipolar() * 0.25;
    double sink = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) sink += left.push(in[i]) + right.push(-in[i]);
        benchmark::DoNotOptimize(sink);
    }
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PitchShifterStereo);

}
