/*
 * Times the meter path from peak accumulation to the packed bytes, without sending them anywhere.
 * One MeterState lives through all iterations, so intervals and history build up from block to
 * block.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "plugin/meter_block.h"
#include "stereo_bench.h"

#include "engine/random.h"

namespace {

// Metering of one 512-frame host block, as the processor runs it while the editor is open.
void meterAccumulation(benchmark::State& state) {
    PellionVB::MeterState meters;
    PellionVB::configureMeterIntervals(meters, 48000.0, 512);
    constexpr int kFrames = 512;
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    VbDsp::XorShift32 rng;
    // The four channels get different levels: x = 0.4 gives inputs 0.4 and -0.4, outputs 0.2 and
    // 0.1.
    for (int i = 0; i < kFrames; ++i) {
        const float x = static_cast<float>(0.5 * rng.nextBipolar());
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
        // The callback packs the state before meterBlockSent is told of it, so the bytes hold the
        // values from before that call.
        PellionVB::accumulateOutputMeters(meters, outL.data(), outR.data(), kFrames, [&](PellionVB::MeterState& m) {
            PellionVB::writeMeterBlock(PellionVB::makeMeterBlock(m, facts), block);
            PellionVB::meterBlockSent(m);
        });
        benchmark::DoNotOptimize(block);
    }
    pvbbench::countFrames(state, kFrames);
}
BENCHMARK(meterAccumulation);

}
