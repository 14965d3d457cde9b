#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/reverb_engine.h"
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
    VbDsp::DenormalGuard guard;
    double sink = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) sink += left.push(in[i]) + right.push(-in[i]);
        benchmark::DoNotOptimize(sink);
    }
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PitchShifterStereo);

// The whole engine at default settings, processed in 512-frame blocks; Hall runs the same tank and reflections
// without the shimmer loop, so the difference is the loop's share.
void BM_ShimmerEngine(benchmark::State& state) {
    auto engine = std::make_unique<VbDsp::ReverbEngine>();
    engine->settings.algorithm = static_cast<int32_t>(state.range(0));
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
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShimmerEngine)->ArgName("algorithm")->Arg(VbDsp::kAlgorithmShimmer)->Arg(VbDsp::kAlgorithmHall);

}
