#include <benchmark/benchmark.h>

#include <vector>

#include "engine/constants.h"
#include "engine/denormals.h"
#include "engine/spring_tank.h"
#include "stereo_bench.h"

namespace {

using pvbbench::kBlock;

// The tank alone at default settings, in runs of 32 as the engine drives it; argument 1 takes the 256-bit path
// where the processor has it, 0 the 128-bit one. The counter reads as ns per stereo frame.
void BM_SpringTank(benchmark::State& state) {
    VbDsp::SpringTank tank;
    tank.prepare(48000.0);
    tank.setWideVectors(state.range(0) == 1);
    state.SetLabel(tank.wideVectors() ? "256-bit" : "128-bit");
    const std::vector<double> in = pvbbench::noiseBlock();
    std::vector<double> negated(in.size()), l(in.size()), r(in.size());
    for (size_t i = 0; i < in.size(); ++i) negated[i] = -in[i];
    VbDsp::DenormalGuard guard;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; i += VbDsp::kEngineBlock)
            tank.process(in.data() + i, negated.data() + i, VbDsp::kEngineBlock, l.data() + i, r.data() + i);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    pvbbench::countFrames(state, kBlock);
}
BENCHMARK(BM_SpringTank)->Arg(1)->Arg(0);

// The whole engine at default settings, processed in 512-frame blocks.
void BM_SpringEngine(benchmark::State& state) { pvbbench::runEngine(state, VbDsp::kAlgorithmSpring); }
BENCHMARK(BM_SpringEngine);

}
