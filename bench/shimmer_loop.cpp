#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "engine/constants.h"
#include "engine/denormals.h"
#include "engine/shimmer_loop.h"
#include "stereo_bench.h"

namespace {

using pvbbench::kBlock;

// The shimmer loop on a tank's late output in runs of kEngineBlock, as a slot drives it; argument: Shimmer Pitch
// (3 an octave up, 0 an octave down with its doubled allpasses).
void BM_ShimmerLoop(benchmark::State& state) {
    VbDsp::ShimmerLoop loop;
    loop.prepare(48000.0);
    VbDsp::SlotControls controls;
    controls.decay = 4.0;
    std::array<double, VbDsp::kFdnLines> loopLengths;
    loopLengths.fill(3000.0);
    loop.applySettings(static_cast<int32_t>(state.range(0)), 0.8, controls, loopLengths);
    const std::vector<double> left = pvbbench::noiseBlock();
    std::vector<double> right(left.rbegin(), left.rend());
    VbDsp::DenormalGuard guard;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; i += VbDsp::kEngineBlock) {
            std::array<double, VbDsp::kEngineBlock> feedL{}, feedR{};
            loop.process(left.data() + i, right.data() + i, VbDsp::kEngineBlock, feedL.data(), feedR.data());
            benchmark::DoNotOptimize(feedL.data());
            benchmark::DoNotOptimize(feedR.data());
        }
    }
    pvbbench::countFrames(state, kBlock);
}
BENCHMARK(BM_ShimmerLoop)->ArgName("pitch")->Arg(3)->Arg(0);

}
