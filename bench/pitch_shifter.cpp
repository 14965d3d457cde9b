#include <benchmark/benchmark.h>

#include <vector>

#include "engine/denormals.h"
#include "engine/pitch_shifter.h"
#include "stereo_bench.h"

namespace {

using pvbbench::kBlock;

// Both channels of the shimmer loop; the counter reads as ns per stereo frame.
void BM_PitchShifterStereo(benchmark::State& state) {
    VbDsp::PitchShifter left, right;
    left.prepare(48000.0);
    right.prepare(48000.0);
    left.ratio = right.ratio = 2.0;
    const std::vector<double> in = pvbbench::noiseBlock();
    VbDsp::DenormalGuard guard;
    double sink = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) sink += left.push(in[i]) + right.push(-in[i]);
        benchmark::DoNotOptimize(sink);
    }
    pvbbench::countFrames(state, kBlock);
}
BENCHMARK(BM_PitchShifterStereo);

// The whole engine at default settings, processed in 512-frame blocks; Hall runs the same tank and reflections
// without the shimmer loop, so the difference is the loop's share.
void BM_ShimmerEngine(benchmark::State& state) { pvbbench::runEngine(state, static_cast<int32_t>(state.range(0))); }
BENCHMARK(BM_ShimmerEngine)->ArgName("algorithm")->Arg(VbDsp::kAlgorithmShimmer)->Arg(VbDsp::kAlgorithmHall);

}
