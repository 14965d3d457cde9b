#include <benchmark/benchmark.h>

#include <vector>

#include "engine/denormals.h"
#include "engine/pitch_shifter.h"
#include "stereo_bench.h"

namespace {

using pvbbench::kBlock;

// Both channels of the shimmer loop; the counter reads as ns per stereo frame. Argument 1 takes the 256-bit path
// where the processor has it, 0 the 128-bit one.
void BM_PitchShifterStereo(benchmark::State& state) {
    VbDsp::PitchShifter left, right;
    left.prepare(48000.0);
    right.prepare(48000.0);
    for (VbDsp::PitchShifter* p : {&left, &right}) {
        p->setRatio(2.0);
        p->setWideVectors(state.range(0) == 1);
    }
    state.SetLabel(left.wideVectors() ? "256-bit" : "128-bit");
    const std::vector<double> in = pvbbench::noiseBlock();
    VbDsp::DenormalGuard guard;
    double sink = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) sink += left.push(in[i]) + right.push(-in[i]);
        benchmark::DoNotOptimize(sink);
    }
    pvbbench::countFrames(state, kBlock);
}
BENCHMARK(BM_PitchShifterStereo)->Arg(1)->Arg(0);

// The whole engine at default settings, processed in 512-frame blocks; Hall runs the same tank and reflections
// without the shimmer loop, so the difference is the loop's share.
void BM_ShimmerEngine(benchmark::State& state) { pvbbench::runEngine(state, static_cast<int32_t>(state.range(0))); }
BENCHMARK(BM_ShimmerEngine)->ArgName("algorithm")->Arg(VbDsp::kAlgorithmShimmer)->Arg(VbDsp::kAlgorithmHall);

}
