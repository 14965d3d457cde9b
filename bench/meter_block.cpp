#include <benchmark/benchmark.h>

#include <vector>

#include "plugin/meter_block.h"

namespace {

// Metering of one 512-frame host block, as the processor runs it while the editor is open.
void meterAccumulation(benchmark::State& state) {
    PellionVB::MeterState meters;
    PellionVB::configureMeterIntervals(meters, 48000.0, 512);
    constexpr int kFrames = 512;
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    uint32_t seed = 7;
    for (int i = 0; i < kFrames; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const float x = static_cast<float>(seed) / 4294967296.0f - 0.5f;
        inL[i] = x;
        inR[i] = -x;
        outL[i] = 0.5f * x;
        outR[i] = 0.25f * x;
        meters.wetLevelBuffer[i] = x < 0 ? -x : x;
        meters.duckBuffer[i] = 3.0f * x;
    }
    PellionVB::MeterFacts facts;
    uint8_t block[PellionVB::kMeterBlockSize];
    for (auto _ : state) {
        PellionVB::accumulateInputPeaks(meters, inL.data(), inR.data(), kFrames);
        PellionVB::accumulateOutputMeters(meters, outL.data(), outR.data(), kFrames, [&](PellionVB::MeterState& m) {
            PellionVB::writeMeterBlock(PellionVB::makeMeterBlock(m, facts), block);
            PellionVB::meterBlockSent(m);
        });
        benchmark::DoNotOptimize(block);
    }
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(meterAccumulation);

}
