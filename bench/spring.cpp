#include <benchmark/benchmark.h>

#include <vector>

#include "engine/denormals.h"
#include "engine/spring_tank.h"
#include "stereo_bench.h"

namespace {

using pvbbench::kBlock;

// The tank alone at default settings; the counter reads as ns per stereo frame.
void BM_SpringTank(benchmark::State& state) {
    VbDsp::SpringTank tank;
    tank.prepare(48000.0);
    const std::vector<double> in = pvbbench::noiseBlock();
    VbDsp::DenormalGuard guard;
    double sink = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            double l, r;
            tank.tick(in[i], -in[i], l, r);
            sink += l + r;
        }
        benchmark::DoNotOptimize(sink);
    }
    pvbbench::countFrames(state, kBlock);
}
BENCHMARK(BM_SpringTank);

// The whole engine at default settings, processed in 512-frame blocks.
void BM_SpringEngine(benchmark::State& state) { pvbbench::runEngine(state, VbDsp::kAlgorithmSpring); }
BENCHMARK(BM_SpringEngine);

}
