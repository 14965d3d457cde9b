#include <benchmark/benchmark.h>

#include <vector>

#include "engine/spring_tank.h"

namespace {

constexpr int kBlock = 4096;

// The tank alone at default settings; the counter reads as ns per stereo frame.
void BM_SpringTank(benchmark::State& state) {
    VbDsp::SpringTank tank;
    tank.prepare(48000.0);
    VbDsp::XorShift32 rng;
    std::vector<double> in(kBlock);
    for (double& x : in) x = rng.nextBipolar() * 0.25;
    double sink = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            double l, r;
            tank.tick(in[i], -in[i], l, r);
            sink += l + r;
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpringTank);

}
